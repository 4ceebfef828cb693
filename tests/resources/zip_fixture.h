#pragma once
// Small zip archives written with libarchive for the installer tests.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace lumetra::testing {

struct ZipEntry {
  std::string name;  // ends with "/" for a folder
  std::string data;
};

void write_zip(const std::filesystem::path& file, const std::vector<ZipEntry>& entries);

// A working stub tool: a shell script that answers "-version".
std::string stub_tool(const std::string& name, bool ok = true);

}  // namespace lumetra::testing
