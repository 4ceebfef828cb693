#pragma once
// A throw-away home for one test: HOME, LUMETRA_TEST_HOME and the XDG folders all point inside it.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::testing {

class TestHome {
 public:
  TestHome();
  ~TestHome();
  TestHome(const TestHome&) = delete;
  TestHome& operator=(const TestHome&) = delete;

  const std::filesystem::path& path() const { return root_; }
  // The configuration directory under this home.
  std::filesystem::path config_dir() const { return root_ / ".config" / "Lumetra"; }

 private:
  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

struct InvokeResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs lumetra-invoke in a child process with the current environment plus `env`.
InvokeResult invoke(const std::string& command, const std::string& json_args,
                    const std::vector<std::pair<std::string, std::string>>& env = {});

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

}  // namespace lumetra::testing
