/*
 * Turns launch at login on and off by writing or deleting a desktop entry in the user's autostart
 * directory. A name determines the entry's file, and the running executable supplies its path. The
 * enable, disable and status functions work on the current technical name and wrap plain error
 * texts into localized errors. Disabling and repairing also clear entries left under legacy names,
 * where a failure is only logged.
 */
#include "auto_launch.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

#include "config.h"
#include "distribution.h"
#include "log.h"
#include "util/unicode.h"

namespace lumetra::auto_launch {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kTarget = "lumetra_lib::auto_launch";

AppError pair_error(std::string_view key, std::string_view zh, std::string_view en, const std::string& inner) {
  return AppError::localized(key, std::string(zh) + ": " + inner, std::string(en) + ": " + inner);
}

// Entries of legacy names equal to the current name are the current entry: never removed as legacy.
bool is_distinct_legacy(const std::string& name) { return name != distribution::profile().technicalName; }

// Escapes in two passes, since a reader of the entry undoes two levels: first the string value,
// then the quoted argument. The path /opt/a$b%c becomes "/opt/a\$b%%c" after the first pass and
// "/opt/a\\$b%%c" after the second. A single backslash in the path ends up as four.
std::string exec_quoted(std::string_view path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    // A lone percent sign would start a field code in Exec, so it is doubled.
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  // The string-value level of the entry format escapes backslashes once more.
  std::string escaped;
  for (char c : out) {
    if (c == '\\') escaped += "\\\\";
    else escaped += c;
  }
  return escaped;
}

// The entry format holds one key per line, so a line break inside a value would begin a new line
// of the entry.
std::string one_line(std::string_view text) {
  std::string out;
  for (char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
  return out;
}
}  // namespace

std::string app_path_from_executable(std::string_view exe) {
  constexpr std::string_view marker = ".app/Contents/MacOS/";
  // The 4 keeps ".app" itself: for /Apps/X.app/Contents/MacOS/x the marker starts at 7, and the
  // first 11 characters give /Apps/X.app. The first match counts, so a nested bundle yields the
  // outer one.
  if (auto pos = exe.find(marker); pos != std::string_view::npos) return std::string(exe.substr(0, pos + 4));
  return std::string(exe);
}

Result<LoginItem> login_item_for(const std::string& name) {
  std::error_code ec;
  // On Linux this link names the running binary, regardless of the working directory or how it was
  // started.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) {
    const std::string inner = os_error_text(ec);
    return std::unexpected(pair_error("auto_launch.current_exe", "无法获取应用路径", "Failed to get application path", inner));
  }
  if (name.empty()) {
    return std::unexpected(pair_error("auto_launch.create", "创建 AutoLaunch 失败", "Failed to create AutoLaunch",
                                      "the login item needs a name"));
  }
  return LoginItem{name, app_path_from_executable(util::to_valid_utf8(exe.string()))};
}

fs::path autostart_dir() {
  // An unset, empty or relative value falls back to .config under the home directory.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x && fs::path(x).is_absolute()) return fs::path(x) / "autostart";
  return config::resolve_home_dir() / ".config" / "autostart";
}

// Lowercases the name and replaces what does not belong in a file name, so "My App" gives
// my-app.desktop. Different names can share a file: "a b" and "a-b" both give a-b.desktop.
fs::path entry_file(const std::string& name) {
  std::string stem;
  // Taken as unsigned char because isalnum and tolower are undefined for negative values.
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '.' || c == '_' || c == '-') stem += static_cast<char>(std::tolower(c));
    else if (c == ' ') stem += '-';
    else stem += '_';
  }
  // Avoids a hidden file or one without a stem: ".x" becomes "_.x", and an empty name "_".
  if (stem.empty() || stem[0] == '.') stem = "_" + stem;
  return autostart_dir() / (stem + ".desktop");
}

std::string entry_text(const LoginItem& item) {
  std::string t = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  t += "Name=" + one_line(item.name) + "\n";
  t += "Exec=" + one_line(exec_quoted(item.path)) + "\n";
  t += "Terminal=false\nHidden=false\nX-GNOME-Autostart-enabled=true\n";
  return t;
}

std::expected<void, std::string> add_login_item(const LoginItem& item) {
  const fs::path file = entry_file(item.name);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected(os_error_text(ec));
  if (auto r = config::atomic_write(file, entry_text(item)); !r) return std::unexpected(r.error().display());
  return {};
}

std::expected<void, std::string> delete_login_item(const std::string& name) {
  std::error_code ec;
  // A missing file leaves ec clear, so deleting twice succeeds.
  fs::remove(entry_file(name), ec);
  if (ec) return std::unexpected(os_error_text(ec));
  return {};
}

// Tests only that the file exists; its content, such as Hidden or an outdated path, is not looked
// at.
std::expected<bool, std::string> has_login_item(const std::string& name) {
  std::error_code ec;
  const bool present = fs::exists(entry_file(name), ec);
  if (ec) return std::unexpected(os_error_text(ec));
  return present;
}

// Writes the entry anew even if it exists, which also refreshes a path that changed when the
// program was moved.
VoidResult enable_auto_launch() {
  LUMETRA_TRY(auto item, login_item_for(distribution::profile().technicalName));
  if (auto r = add_login_item(item); !r) {
    return std::unexpected(pair_error("auto_launch.enable", "启用开机自启失败", "Failed to enable auto launch", r.error()));
  }
  log::info(kTarget, "已启用开机自启");
  return {};
}

// Legacy entries go first and their failures do not stop the run; only the current entry decides
// the result.
VoidResult disable_auto_launch() {
  for (const auto& name : distribution::profile().legacyAutoLaunchNames) {
    if (!is_distinct_legacy(name)) continue;
    // Used purely as a check: an empty legacy name is skipped here instead of deleting the file
    // "_.desktop".
    if (!login_item_for(name)) continue;
    if (auto r = delete_login_item(name); !r) {
      log::warn(kTarget, "Failed to disable legacy auto-launch entry {}: {}", name, r.error());
    }
  }
  LUMETRA_TRY(auto item, login_item_for(distribution::profile().technicalName));
  if (auto r = delete_login_item(item.name); !r) {
    return std::unexpected(pair_error("auto_launch.disable", "禁用开机自启失败", "Failed to disable auto launch", r.error()));
  }
  log::info(kTarget, "已禁用开机自启");
  return {};
}

Result<bool> is_auto_launch_enabled() {
  LUMETRA_TRY(auto item, login_item_for(distribution::profile().technicalName));
  auto r = has_login_item(item.name);
  if (!r) {
    return std::unexpected(pair_error("auto_launch.status", "检查开机自启状态失败", "Failed to check auto launch status",
                                      r.error()));
  }
  return *r;
}

void repair_auto_launch() {
  for (const auto& name : distribution::profile().legacyAutoLaunchNames) {
    if (!is_distinct_legacy(name)) continue;
    if (!login_item_for(name)) continue;
    if (auto r = delete_login_item(name); !r) {
      log::warn(kTarget, "Failed to repair legacy auto-launch entry {}: {}", name, r.error());
    }
  }
  // Must follow the deletions: a legacy name that differs only in case maps to the same file,
  // which is thereby written again.
  if (auto r = enable_auto_launch(); !r) {
    log::warn(kTarget, "Failed to repair auto-launch registration: {}", r.error().display());
  }
}

}  // namespace lumetra::auto_launch
