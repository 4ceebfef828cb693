#pragma once
// The version file ".version.json" of the tool directory and the decision whether to reinstall.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "resources/manifest.h"
#include "util/json.h"

namespace lumetra::resources::versioning {

inline constexpr const char* kVersionFileName = ".version.json";

struct ToolVersionFile {
  std::string version;
  std::string platform;
  std::string platformVersion;
  std::string url;
  std::string urlMac;
  std::string urlMacIntel;
  std::string urlWin;
  std::string versionMac;
  std::string versionMacIntel;
  std::string versionWin;
  std::string updatedAt;

  Json to_json() const;
};

std::expected<ToolVersionFile, std::string> parse_tool_version_file(std::string_view text);

// True when the toolset in `tool_dir` must be (re)installed for `platform`.
std::expected<bool, std::string> should_update_tool(std::string_view tool_name, const manifest::ToolManifest& entry,
                                                    std::string_view platform, const std::filesystem::path& tool_dir);

}  // namespace lumetra::resources::versioning
