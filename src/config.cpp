/*
 * Decides where the program keeps its configuration, data and logs, and reads and writes files
 * there. get_app_config_dir takes an override first, then a test home or the platform's data
 * folder, and may move an older folder over on the way. data_base_dir starts from the folder
 * recorded by set_resolved_config_dir, so record it before asking for log paths, or they follow
 * the fallbacks. Writes go to a temporary sibling that is renamed into place, and the sweeps
 * recognise leftovers by that name and their age. The override and the recorded folder are
 * process-wide, each behind its own mutex.
 */
#include "config.h"

#include <dirent.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <sstream>

#include "distribution.h"
#include "log.h"
#include "util/unicode.h"

namespace lumetra::config {

namespace {
constexpr std::string_view kTarget = "lumetra_lib::config";

std::shared_mutex g_override_mutex;
std::optional<fs::path> g_override;

std::mutex g_resolved_mutex;
std::optional<fs::path> g_resolved;

// Copies the value, since a later change of the environment may invalidate getenv's pointer. An
// unset variable gives nullopt and an empty one gives an empty string, so callers test for both.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// Follows links, so a dangling link counts as missing. An error counts as missing too and does not
// throw.
bool exists_followed(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// Compares the text of the paths only: "/a/b/../c" equals "/a/c", but two names joined by a
// symbolic link count as different.
bool same_components(const fs::path& a, const fs::path& b) {
  return a == b || a.lexically_normal() == b.lexically_normal();
}

}  // namespace

// Returns a folder only when the variable holds valid UTF-8 that is not blank; otherwise the real
// home applies.
std::optional<fs::path> test_home() {
  auto v = env("LUMETRA_TEST_HOME");
  if (!v || !util::is_valid_utf8(*v)) return std::nullopt;
  auto t = util::trim(*v);
  if (t.empty()) return std::nullopt;
  return fs::path(std::string(t));
}

std::optional<fs::path> os_home_dir() {
  if (auto h = env("HOME"); h && !h->empty()) return fs::path(*h);
  // Asks the password database when HOME is unset or empty, as can happen for a process started
  // without a login session.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return fs::path(pw->pw_dir);
  return std::nullopt;
}

fs::path resolve_home_dir() {
  if (auto t = test_home()) return *t;
  if (auto h = os_home_dir()) return *h;
  log::warn(kTarget, "无法获取用户主目录，回退到当前目录");
  return fs::path(".");
}

std::optional<fs::path> platform_data_dir() {
  // A relative value is ignored, as the XDG base directory rules ask, because it would mean
  // another folder after each change of working directory.
  if (auto x = env("XDG_DATA_HOME"); x && !x->empty() && fs::path(*x).is_absolute()) return fs::path(*x);
  if (auto h = os_home_dir()) return *h / ".local" / "share";
  return std::nullopt;
}

// Passing nullopt removes the override, and get_app_config_dir goes back to its own search.
void set_config_dir_override(std::optional<fs::path> dir) {
  std::unique_lock lock(g_override_mutex);
  g_override = std::move(dir);
}

std::optional<fs::path> config_dir_override() {
  std::shared_lock lock(g_override_mutex);
  return g_override;
}

// One of the four names is enough. A folder that holds only logs, for instance, counts as having
// no data and does not stop a migration.
bool has_app_data(const fs::path& dir) {
  const auto& p = distribution::profile();
  for (const auto& name : {p.databaseFile, p.authFile, std::string("settings.json"), std::string("assets")}) {
    if (exists_followed(dir / name)) return true;
  }
  return false;
}

// The first match wins, so the order of the candidates is their priority. The target itself is
// skipped, or it would be moved onto itself.
std::optional<fs::path> find_legacy_config_dir(const std::vector<fs::path>& candidates, const fs::path& target) {
  for (const auto& c : candidates) {
    if (!same_components(c, target) && has_app_data(c)) return c;
  }
  return std::nullopt;
}

// A missing target takes the whole legacy folder in one rename. An existing one is filled entry by
// entry, and nothing already in it is replaced. True means that something was moved, even if other
// entries stayed behind; on false the caller keeps using the legacy folder.
bool migrate_legacy_config_dir(const fs::path& legacy, const fs::path& target) {
  std::error_code ec;
  if (!fs::exists(legacy, ec)) return false;
  if (!fs::exists(target, ec)) {
    const auto parent = target.parent_path();
    if (!parent.empty()) {
      fs::create_directories(parent, ec);
      if (ec) {
        log::warn(kTarget, "Failed to create config parent directory {}: {}", display_path(parent), os_error_text(ec));
        return false;
      }
    }
    // A rename does not cross file systems. In that case it fails, the legacy folder stays whole
    // and false is returned.
    fs::rename(legacy, target, ec);
    if (ec) {
      log::warn(kTarget, "Failed to migrate legacy app config directory from {} to {}: {}", display_path(legacy),
                display_path(target), os_error_text(ec));
      return false;
    }
    log::info(kTarget, "Migrated legacy app config directory from {} to {}", display_path(legacy), display_path(target));
    return true;
  }
  // Names first, with readdir itself: an entry that cannot be read is skipped and the listing goes
  // on, where a directory_iterator would end at the first error.
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(legacy.c_str())) {
    int failures = 0;
    for (;;) {
      // readdir returns null both at the end and on an error, and only errno tells them apart. It
      // leaves errno alone at the end, so an old value has to be cleared before each call.
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (!entry) {
        // errno 0 is the normal end. Errors are skipped up to 64 times and the 65th stops the
        // loop, so a folder that keeps failing cannot hold it forever.
        if (errno == 0 || ++failures > 64) break;
        continue;
      }
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
  } else {
    log::warn(kTarget, "Failed to read legacy app config directory {}: {}", display_path(legacy),
              os_error_text(std::error_code(errno, std::generic_category())));
    return false;
  }
  bool moved = false;
  for (const auto& name : names) {
    const auto source = legacy / name;
    const auto destination = target / name;
    std::error_code e2;
    // Looks at the entry itself, not at what a link points to, so a dangling link also counts as
    // taken. Without this test the rename would silently replace an existing file.
    if (fs::exists(fs::symlink_status(destination, e2))) {
      log::warn(kTarget, "Skipping legacy app config entry because target exists: {}", display_path(destination));
      continue;
    }
    fs::rename(source, destination, e2);
    if (e2) {
      log::warn(kTarget, "Failed to migrate legacy app config entry from {} to {}: {}", display_path(source),
                display_path(destination), os_error_text(e2));
    } else {
      moved = true;
    }
  }
  if (!moved) return false;
  // Entries that were skipped or failed keep the legacy folder alive. Failing to remove an empty
  // one is only logged, as the data has already moved.
  if (fs::is_empty(legacy, ec) && !ec) {
    fs::remove(legacy, ec);
    if (ec) {
      log::warn(kTarget, "Failed to remove empty legacy app config directory {}: {}", display_path(legacy),
                os_error_text(ec));
    }
  }
  return true;
}

// Worked out anew on each call, and a call may rename folders, so it is more than a getter. Once a
// migration has given the target app data, later calls skip that step.
fs::path get_app_config_dir() {
  if (auto o = config_dir_override()) return *o;
  const auto& profile = distribution::profile();
  fs::path target;
  // A test home wins over the platform folder, so XDG_DATA_HOME cannot lead a test to the user's
  // real data.
  if (test_home()) {
    target = resolve_home_dir() / ".config" / profile.dataNamespace;
  } else if (auto data = platform_data_dir()) {
    target = *data / profile.dataNamespace;
  } else {
    target = resolve_home_dir() / ".config" / profile.dataNamespace;
  }
  // Only this channel looks for a legacy folder, and only while the target has no data, so data in
  // use is never mixed with old files.
  if (profile.channel == "cn" && !has_app_data(target)) {
    const std::vector<fs::path> candidates{resolve_home_dir() / ".config" / "Lumetra"};
    if (auto legacy = find_legacy_config_dir(candidates, target)) {
      if (migrate_legacy_config_dir(*legacy, target)) return target;
      log::warn(kTarget, "Detected legacy app data at {}, but migration to {} failed; using legacy path",
                display_path(*legacy), display_path(target));
      // Falling back to the old folder keeps the user's data in use; the empty target would look
      // like a fresh install.
      return *legacy;
    }
  }
  return target;
}

void set_resolved_config_dir(fs::path dir) {
  std::lock_guard lock(g_resolved_mutex);
  // The first call wins and later ones are ignored, so the data folder does not change during a
  // run.
  if (!g_resolved) g_resolved = std::move(dir);
}

std::optional<fs::path> resolved_config_dir() {
  std::lock_guard lock(g_resolved_mutex);
  return g_resolved;
}

// Without a recorded folder this repeats the platform lookup, but without the override, the test
// home or a migration. It can therefore differ from get_app_config_dir until
// set_resolved_config_dir has been called.
fs::path data_base_dir() {
  if (auto r = resolved_config_dir()) return *r;
  const auto& ns = distribution::profile().dataNamespace;
  if (auto data = platform_data_dir()) return *data / ns;
  if (auto home = os_home_dir()) return *home / ".config" / ns;
  return fs::path(".config") / ns;
}

fs::path get_log_dir() { return data_base_dir() / "logs"; }
fs::path get_crash_log_path() { return data_base_dir() / "crash.log"; }

Result<Json> read_json_file(const fs::path& path) {
  std::error_code ec;
  (void)fs::status(path, ec);
  // Any error from status counts, so a file in a folder that may not be searched is also reported
  // as missing.
  if (ec || !fs::exists(path, ec)) {
    return std::unexpected(AppError::localized("config.file_missing", "文件不存在: " + display_path(path),
                                               "File does not exist: " + display_path(path)));
  }
  // A directory opens as a stream and reads as nothing: report the read error, not a parse error.
  if (fs::is_directory(path, ec)) {
    return std::unexpected(AppError::io(path, std::make_error_code(std::errc::is_a_directory)));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(AppError::io(path, std::error_code(errno, std::generic_category())));
  std::ostringstream buf;
  // An empty file inserts nothing, which sets a failure flag on buf but not on in. It passes the
  // check below and is left to the parser.
  buf << in.rdbuf();
  if (in.bad()) return std::unexpected(AppError::io(path, std::error_code(errno, std::generic_category())));
  const std::string text = buf.str();
  if (!util::is_valid_utf8(text)) return std::unexpected(AppError::io(path, "stream did not contain valid UTF-8"));
  auto parsed = util::parse(text);
  if (!parsed) return std::unexpected(AppError::json(path, parsed.error()));
  return std::move(*parsed);
}

VoidResult write_json_file(const fs::path& path, const Json& value, FileMode mode) {
  const auto parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(AppError::io(parent, ec));
  }
  std::string text;
  try {
    // The whole text is built before the file is touched, so a value that cannot be serialised
    // leaves the old file as it was.
    text = util::dump_pretty(value);
  } catch (const std::exception& ex) {
    return std::unexpected(AppError::json_serialize(ex.what()));
  }
  return atomic_write(path, text, mode);
}

// Stays in the target's own folder, because the later rename must not cross file systems. The name
// joins time, process id and a counter, as in "a.json.tmp.17-42-0"; the counter separates two
// writes that read the same clock value. is_temporary_name has to be changed along with this form.
fs::path temporary_sibling(const fs::path& path) {
  static std::atomic<std::uint64_t> counter{0};
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // A clock before 1970 gives 0, because a minus sign would break the digits-only form that the
  // sweep looks for.
  const auto ns = now.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  const std::string name = util::to_valid_utf8(path.filename().native()) + ".tmp." + std::to_string(ns) + "-" +
                           std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
  return path.parent_path() / name;
}

// For "a.json.tmp.17-42-0" the marker is found at 6, the rest is "17-42-0", and three digit groups
// use it up, so it matches. "a.json.tmp.17-42" runs out after two groups and does not. The last
// marker counts, so a file name that itself contains ".tmp." still works.
bool is_temporary_name(std::string_view name) {
  // "<name>.tmp.<ns>-<pid>-<n>"
  const auto at = name.rfind(".tmp.");
  // Position 0 would mean that no file name stands before the marker, which temporary_sibling does
  // not produce for a valid target.
  if (at == std::string_view::npos || at == 0) return false;
  std::string_view rest = name.substr(at + 5);
  int groups = 0;
  while (groups < 3) {
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 0) return false;
    rest.remove_prefix(digits);
    ++groups;
    if (groups < 3) {
      if (rest.empty() || rest.front() != '-') return false;
      rest.remove_prefix(1);
    }
  }
  return rest.empty();
}

void remove_stale_temporary_files(const fs::path& dir, std::chrono::system_clock::duration min_age) {
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  if (ec) return;
  const auto now = fs::file_time_type::clock::now();
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return;
    // Entries directly in dir have depth 0. Folders at depth 9 are still seen but not entered,
    // which bounds the walk in a very deep tree.
    if (it.depth() > 8) it.disable_recursion_pending();
    std::error_code fec;
    // is_regular_file follows links, so links are excluded by a test of their own.
    if (!it->is_regular_file(fec) || it->is_symlink(fec)) continue;
    if (!is_temporary_name(it->path().filename().native())) continue;
    const auto changed = fs::last_write_time(it->path(), fec);
    // A file whose time cannot be read is kept, and so is a young one, which a running write may
    // still need. A time later than now gives a negative age and also keeps the file.
    if (fec || now - changed < min_age) continue;
    fs::remove(it->path(), fec);
  }
}

fs::path app_temp_dir() { return get_app_config_dir() / "temp"; }

namespace {
bool is_concat_list_name(std::string_view name) {
  // "lumetra-concat-XXXXXX.txt" as mkstemps makes it
  return name.size() == 25 && name.starts_with("lumetra-concat-") && name.ends_with(".txt");
}

// Looks only at the folder's top level, unlike the project sweep, since it also runs on the
// system's shared temporary folder.
void remove_old_concat_lists(const fs::path& dir, std::chrono::system_clock::duration min_age) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  const auto now = fs::file_time_type::clock::now();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    std::error_code fec;
    if (!is_concat_list_name(it->path().filename().native()) || it->is_symlink(fec) || !it->is_regular_file(fec)) continue;
    const auto changed = fs::last_write_time(it->path(), fec);
    if (fec || now - changed < min_age) continue;
    fs::remove(it->path(), fec);
  }
}
}  // namespace

// Cleans the app's own temporary folder and the system's. If the system names none, only the
// second step is left out.
void remove_stale_app_temporaries(std::chrono::system_clock::duration min_age) {
  remove_old_concat_lists(app_temp_dir(), min_age);
  std::error_code ec;
  const fs::path system = fs::temp_directory_path(ec);
  if (!ec) remove_old_concat_lists(system, min_age);
}

// Writes to a temporary sibling and renames it over the target, so a reader finds either the old
// content or the new, not a half-written file. The parent folder is created when missing, and the
// error paths after the open remove the temporary.
VoidResult atomic_write(const fs::path& path, std::string_view bytes, FileMode mode) {
  const auto parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(AppError::io(parent, ec));
  }
  const auto invalid_path = [] { return AppError::localized("config.invalid_path", "无效的路径", "Invalid path"); };
  // An empty path or "/" is refused as a path, while "dir/" and "a/.." get past this test and are
  // refused below for their file name.
  if (path.empty() || !path.has_relative_path() || (parent.empty() && !path.has_filename())) {
    return std::unexpected(invalid_path());
  }
  if (!path.has_filename() || path.filename() == ".." || path.filename() == ".") {
    return std::unexpected(AppError::localized("config.invalid_file_name", "无效的文件名", "Invalid file name"));
  }
  const fs::path temp = temporary_sibling(path);
  // Secret files are readable by their owner alone from the first moment; others get the usual
  // bits less the umask. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode == FileMode::Secret ? 0600 : 0666);
  if (fd < 0) return std::unexpected(AppError::io(temp, std::error_code(errno, std::generic_category())));
  std::size_t written = 0;
  while (written < bytes.size()) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped. A signal
    // before the first byte gives EINTR and is simply tried again.
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved at once, because close and unlink may overwrite errno before the error is built.
      const int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return std::unexpected(AppError::io(temp, std::error_code(err, std::generic_category())));
    }
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
  struct stat st{};
  // The rename puts a new file in place of the old one, so an existing target's permission bits
  // are copied first. A new target keeps the bits from the open call.
  if (::stat(path.c_str(), &st) == 0) ::chmod(temp.c_str(), st.st_mode & 07777);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(AppError::io_context(
        "原子替换失败: " + display_path(temp) + " -> " + display_path(path), std::error_code(err, std::generic_category())));
  }
  return {};
}

}  // namespace lumetra::config
