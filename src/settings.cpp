/*
 * Loads settings on first use, serves copies from a process-wide cache and copies project folders
 * when their base changes. The first read goes through load_from_disk, which falls back to
 * defaults and may migrate the legacy default folder. update_settings is the write path: it copies
 * projects, writes the file and only then replaces the cache. It takes the save lock before the
 * cache lock, an order that new code must keep.
 */
#include "settings.h"

#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <sstream>

#include "config.h"
#include "distribution.h"
#include "log.h"
#include "util/unicode.h"

namespace lumetra::settings {

namespace {

constexpr std::string_view kTarget = "lumetra_lib::settings";

std::shared_mutex g_cache_mutex;
std::optional<AppSettings> g_cache;
// Saves that migrate projects are serialised, so two saves never copy into each other's way.
std::mutex g_save_mutex;

// Compares text without resolving links: "/a/./b" equals "/a/b", but a link and its target differ.
bool same_path(const fs::path& a, const fs::path& b) {
  return a.native() == b.native() || a.lexically_normal() == b.lexically_normal();
}

// Whole components are compared, so "/data/projects2" is not inside "/data/projects". A path
// counts as inside itself.
bool starts_with_components(const fs::path& path, const fs::path& prefix) {
  auto p = path.lexically_normal();
  auto q = prefix.lexically_normal();
  auto pi = p.begin();
  for (auto qi = q.begin(); qi != q.end(); ++qi, ++pi) {
    if (qi->empty() && std::next(qi) == q.end()) break;  // trailing separator
    if (pi == p.end() || *pi != *qi) return false;
  }
  return true;
}

AppSettings load_from_disk() {
  const auto path = settings_file_path();
  std::ifstream in(path, std::ios::binary);
  AppSettings s;
  if (in) {
    std::ostringstream buf;
    buf << in.rdbuf();
    const std::string text = buf.str();
    // A file that is missing, unreadable or not UTF-8 leaves the defaults without a message; one
    // that fails to parse is logged. Neither case rewrites the file.
    if (!in.bad() && util::is_valid_utf8(text)) {
      auto strict = util::parse_strict(text);
      auto parsed = strict ? settings_from_json(strict->value, &*strict)
                           : std::expected<AppSettings, std::string>(std::unexpected(strict.error()));
      if (parsed) {
        s = normalize_settings(*parsed);
      } else {
        log::warn(kTarget, "解析设置文件失败，将使用默认设置。路径: {}, 错误: {}", display_path(path), parsed.error());
      }
    }
  }
  // The settings are passed in because calling get_settings here would find the cache still empty
  // and start loading again without end.
  migrate_legacy_default_projects_dir(s);
  return s;
}

AppSettings cached() {
  {
    std::shared_lock lock(g_cache_mutex);
    if (g_cache) return *g_cache;
  }
  // Loading may copy folders, so it runs outside the lock. If two threads load at once, the first
  // result stored is kept and both return it.
  AppSettings loaded = load_from_disk();
  std::unique_lock lock(g_cache_mutex);
  if (!g_cache) g_cache = std::move(loaded);
  return *g_cache;
}

}  // namespace

Json to_json(const AppSettings& s) {
  Json j = Json::object();
  j["showInTray"] = s.showInTray;
  j["minimizeToTrayOnClose"] = s.minimizeToTrayOnClose;
  j["launchOnStartup"] = s.launchOnStartup;
  j["silentStartup"] = s.silentStartup;
  j["projectStorageDir"] = s.projectStorageDir ? Json(*s.projectStorageDir) : Json(nullptr);
  return j;
}

// The key names must stay the same as in to_json, or saved values would not be read back.
std::expected<AppSettings, std::string> settings_from_json(const Json& value, const util::StrictJson* strict) {
  util::ObjectReader r(value, strict);
  LUMETRA_CHECK(r.expect_object("struct AppSettings"));
  AppSettings s;
  LUMETRA_TRY(s.showInTray, r.with_default<bool>("showInTray", true));
  LUMETRA_TRY(s.minimizeToTrayOnClose, r.with_default<bool>("minimizeToTrayOnClose", true));
  LUMETRA_TRY(s.launchOnStartup, r.with_default<bool>("launchOnStartup", false));
  LUMETRA_TRY(s.silentStartup, r.with_default<bool>("silentStartup", false));
  LUMETRA_TRY(s.projectStorageDir, r.optional<std::string>("projectStorageDir"));
  return s;
}

// " /data/p " becomes "/data/p", and blank text becomes no folder, which selects the default base.
AppSettings normalize_settings(AppSettings s) {
  if (s.projectStorageDir) {
    auto t = util::trim_copy(*s.projectStorageDir);
    if (t.empty()) s.projectStorageDir.reset();
    else s.projectStorageDir = std::move(t);
  }
  return s;
}

fs::path settings_file_path() { return config::get_app_config_dir() / "settings.json"; }

AppSettings get_settings() { return cached(); }

void reset_cache_for_tests() {
  std::unique_lock lock(g_cache_mutex);
  g_cache.reset();
}

VoidResult update_settings(const AppSettings& settings) {
  std::lock_guard save_lock(g_save_mutex);
  // Must be read before the cache is replaced. It takes the cache lock itself, so that lock must
  // not be held here.
  const fs::path old_base = projects_base_dir();
  const AppSettings s = normalize_settings(settings);
  // A relative folder would be resolved against whatever working directory the next start has.
  if (s.projectStorageDir && fs::path(*s.projectStorageDir).is_relative()) {
    return std::unexpected(AppError::localized("settings.project_dir_not_absolute", "项目目录必须是绝对路径",
                                               "The projects folder must be an absolute path"));
  }
  const fs::path new_base = projects_base_from_settings(s);
  // Copying comes before saving, so if it fails the settings still name the folder that holds the
  // projects.
  LUMETRA_CHECK(migrate_projects_dir(projects_dir_for_base(old_base), projects_dir_for_base(new_base)));
  // Written through the atomic replace: a crash mid-write never leaves a truncated file.
  LUMETRA_CHECK(config::write_json_file(settings_file_path(), to_json(s), config::FileMode::Secret));
  std::unique_lock lock(g_cache_mutex);
  g_cache = s;
  return {};
}

fs::path default_projects_base_dir() {
  // A test home replaces the platform data folder as the default, and then the default differs
  // from data_dir_base().
  if (config::test_home()) return config::resolve_home_dir();
  return data_dir_base();
}

fs::path data_dir_base() {
  const auto& ns = distribution::profile().dataNamespace;
  if (auto data = config::platform_data_dir()) return *data / ns;
  return config::resolve_home_dir() / ".local" / "share" / ns;
}

fs::path projects_base_from_settings(const AppSettings& s) {
  if (s.projectStorageDir) {
    // Trimmed again because callers may pass settings that were not normalised.
    auto t = util::trim(*s.projectStorageDir);
    if (!t.empty()) return fs::path(std::string(t));
  }
  return default_projects_base_dir();
}

fs::path projects_base_dir() { return projects_base_from_settings(get_settings()); }

bool is_projects_dir_name(const fs::path& path) {
  // Eight is the length of "projects"; case is ignored, so "/data/Projects" qualifies.
  const auto name = path.filename().native();
  if (name.empty() || name == "." || name == ".." || !util::is_valid_utf8(name) || name.size() != 8) return false;
  return util::ascii_lower(name) == "projects";
}

// A base of "/data" gives "/data/projects", while a base already named "projects" is used as it
// is, which avoids "projects/projects".
fs::path projects_dir_for_base(const fs::path& base) {
  return is_projects_dir_name(base) ? base : base / "projects";
}

// Returns true when folders were copied and false when there was nothing to do. The old folders
// are left in place.
Result<bool> migrate_projects_dir(const fs::path& old_dir, const fs::path& new_dir) {
  if (same_path(old_dir, new_dir)) return false;
  // Copying a folder into itself would keep meeting its own output.
  if (starts_with_components(new_dir, old_dir)) {
    const auto o = display_path(old_dir), n = display_path(new_dir);
    return std::unexpected(AppError::localized(
        "settings.project_target_nested",
        "新项目目录不能位于当前 projects 目录内部，请选择其他目录。当前目录: " + o + ", 新目录: " + n,
        "The new project directory cannot be inside the current projects directory. Choose another directory. Current: " +
            o + ", new: " + n));
  }
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(old_dir, ec))) {
    const auto o = display_path(old_dir);
    return std::unexpected(AppError::localized(
        "settings.old_projects_missing", "旧项目目录不存在，请手动迁移项目后再切换目录: " + o,
        "The previous project directory does not exist. Migrate the projects manually before changing directories: " + o));
  }
  if (!fs::is_directory(old_dir, ec)) {
    const auto o = display_path(old_dir);
    return std::unexpected(AppError::localized(
        "settings.old_projects_not_directory", "旧项目路径不是目录，请检查后再切换项目目录: " + o,
        "The previous project path is not a directory. Check it before changing the project directory: " + o));
  }
  std::vector<fs::path> taken;
  fs::directory_iterator it(old_dir, ec);
  if (ec) return std::unexpected(AppError::io(old_dir, ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(AppError::io(old_dir, ec));
    const auto& entry = *it;
    auto st = entry.symlink_status(ec);
    if (ec) return std::unexpected(AppError::io(entry.path(), ec));
    const auto name = util::to_valid_utf8(entry.path().filename().native());
    // The status is that of the entry itself, so links to folders are skipped, as are loose files
    // and names starting with a dot.
    if (!fs::is_directory(st) || name.starts_with(".")) continue;
    // Opening each folder now makes an unreadable one fail before anything is copied.
    fs::directory_iterator probe(entry.path(), ec);
    if (ec) return std::unexpected(AppError::io(entry.path(), ec));
    taken.push_back(entry.path());
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops and the error
  // is seen only here.
  if (ec) return std::unexpected(AppError::io(old_dir, ec));
  if (taken.empty()) return false;
  // Every target is checked before the first copy, so a name conflict leaves the new folder
  // untouched.
  for (const auto& folder : taken) {
    const auto target = new_dir / folder.filename();
    if (fs::exists(fs::symlink_status(target, ec))) {
      const auto t = display_path(target);
      return std::unexpected(AppError::localized(
          "settings.project_target_exists", "目标项目目录已存在，请先处理同名目录后再迁移: " + t,
          "The target project directory already exists. Resolve the conflicting directory before migration: " + t));
    }
  }
  fs::create_directories(new_dir, ec);
  if (ec) return std::unexpected(AppError::io(new_dir, ec));
  for (const auto& folder : taken) {
    const auto target = new_dir / folder.filename();
    if (auto e = copy_dir_recursive(folder, target)) return std::unexpected(AppError::io(target, e));
  }
  return true;
}

// Merges into an existing destination and overwrites files of the same name. The first error stops
// the copy, and what was copied by then remains.
std::error_code copy_dir_recursive(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return ec;
  fs::directory_iterator it(source, ec);
  if (ec) return ec;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return ec;
    const auto st = it->symlink_status(ec);
    if (ec) return ec;
    const auto to = destination / it->path().filename();
    // Links are not followed here, so a link back to a parent folder cannot cause endless
    // recursion.
    if (fs::is_directory(st)) {
      if (auto e = copy_dir_recursive(it->path(), to)) return e;
    } else {
      fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, ec);
      if (ec) return ec;
    }
  }
  // Carries the error of a failed increment, which ends the loop; it is empty on success.
  return ec;
}

// Applies only while no folder is configured. A failure is logged and not returned, so loading the
// settings still succeeds.
void migrate_legacy_default_projects_dir(const AppSettings& s) {
  if (s.projectStorageDir && !util::is_blank(*s.projectStorageDir)) return;
  const auto legacy = projects_dir_for_base(data_dir_base());
  const auto current = projects_dir_for_base(default_projects_base_dir());
  std::error_code ec;
  if (same_path(legacy, current) || !fs::exists(legacy, ec)) return;
  auto r = migrate_projects_dir(legacy, current);
  if (!r) {
    log::warn(kTarget, "迁移历史默认项目目录失败: {}", r.error().display());
  } else if (*r) {
    log::info(kTarget, "已迁移历史默认项目目录: {} -> {}", display_path(legacy), display_path(current));
  }
}

}  // namespace lumetra::settings
