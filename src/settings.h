#pragma once
// Application settings (settings.json in the configuration directory) and the projects-directory rule.
#include <filesystem>
#include <optional>
#include <string>

#include "error.h"
#include "util/json.h"

namespace lumetra::settings {

namespace fs = std::filesystem;

struct AppSettings {
  bool showInTray = true;
  bool minimizeToTrayOnClose = true;
  bool launchOnStartup = false;
  bool silentStartup = false;
  std::optional<std::string> projectStorageDir;

  bool operator==(const AppSettings&) const = default;
};

Json to_json(const AppSettings& s);
// Missing keys take defaults, other keys are ignored, duplicates and wrong types fail.
std::expected<AppSettings, std::string> settings_from_json(const Json& value, const util::StrictJson* strict = nullptr);
AppSettings normalize_settings(AppSettings s);

fs::path settings_file_path();

AppSettings get_settings();
// Copies the project folders when the storage folder changes, then writes settings.json and the cache.
VoidResult update_settings(const AppSettings& settings);
// Forgets the cache so the next access loads settings.json again (tests).
void reset_cache_for_tests();

fs::path default_projects_base_dir();
fs::path data_dir_base();
fs::path projects_base_from_settings(const AppSettings& s);
fs::path projects_base_dir();
bool is_projects_dir_name(const fs::path& path);
fs::path projects_dir_for_base(const fs::path& base);

Result<bool> migrate_projects_dir(const fs::path& old_dir, const fs::path& new_dir);
std::error_code copy_dir_recursive(const fs::path& source, const fs::path& destination);
void migrate_legacy_default_projects_dir(const AppSettings& s);

}  // namespace lumetra::settings
