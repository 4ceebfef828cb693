#pragma once
// Where this edition keeps its data, and the JSON file helpers every area uses.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "util/json.h"

namespace lumetra::config {

namespace fs = std::filesystem;

// The trimmed LUMETRA_TEST_HOME when set and not blank.
std::optional<fs::path> test_home();
// The home directory the operating system reports (HOME, else the user database); never the test home.
std::optional<fs::path> os_home_dir();
// Test home, else the OS home, else ".".
fs::path resolve_home_dir();
// Linux stand-in for Library/Application Support: $XDG_DATA_HOME, else ~/.local/share (none without a home).
std::optional<fs::path> platform_data_dir();

// The override from app_paths.json, published once by the setup step.
void set_config_dir_override(std::optional<fs::path> dir);
std::optional<fs::path> config_dir_override();

// Computed on every call; creates nothing (the legacy move may rename folders).
fs::path get_app_config_dir();
bool has_app_data(const fs::path& dir);
std::optional<fs::path> find_legacy_config_dir(const std::vector<fs::path>& candidates, const fs::path& target);
bool migrate_legacy_config_dir(const fs::path& legacy, const fs::path& target);

// Set once after the ownership claim; the base of logs/ and crash.log.
void set_resolved_config_dir(fs::path dir);
std::optional<fs::path> resolved_config_dir();
fs::path data_base_dir();
fs::path get_log_dir();
fs::path get_crash_log_path();

enum class FileMode {
  Shared,  // 0666 before the file-mode mask
  Secret,  // 0600 from the first byte
};

Result<Json> read_json_file(const fs::path& path);
// Pretty JSON (two spaces, no trailing line feed) through atomic_write.
VoidResult write_json_file(const fs::path& path, const Json& value, FileMode mode = FileMode::Shared);
// Writes a sibling "<name>.tmp.<ns>-<pid>-<n>" and renames it over the target; an existing target's
// permission bits carry over. The target always holds either its old or its new complete content.
VoidResult atomic_write(const fs::path& path, std::string_view bytes, FileMode mode = FileMode::Shared);
// The sibling temporary path atomic_write would use now.
fs::path temporary_sibling(const fs::path& path);
// True for a name temporary_sibling makes: listings shown to users skip such files.
bool is_temporary_name(std::string_view name);
// Removes such files older than `min_age` anywhere below `dir` (links are not followed).
void remove_stale_temporary_files(const fs::path& dir, std::chrono::system_clock::duration min_age);
// Old enough that no write of this run can still be on it: what a killed run left behind.
inline constexpr std::chrono::minutes kLeftoverAge{10};

// The application's own temporary folder (working lists of media runs); created on demand.
fs::path app_temp_dir();
// Start-up: removes the application's leftovers in its temporary folder, and the concat lists that
// older versions left in the system's.
void remove_stale_app_temporaries(std::chrono::system_clock::duration min_age);

}  // namespace lumetra::config
