#pragma once
// Launch at login: an XDG autostart entry of the current user stands for the system's login item.
#include <filesystem>
#include <string>

#include "error.h"

namespace lumetra::auto_launch {

struct LoginItem {
  std::string name;
  std::string path;  // the application path
};

// The bundle when the executable sits inside one, else the executable itself.
std::string app_path_from_executable(std::string_view executable);
Result<LoginItem> login_item_for(const std::string& name);

// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart) and the entry file of a name.
std::filesystem::path autostart_dir();
std::filesystem::path entry_file(const std::string& name);
// The entry text: Name, Exec with the path quoted by the desktop-entry rules, not hidden.
std::string entry_text(const LoginItem& item);

// The login-item service.
std::expected<void, std::string> add_login_item(const LoginItem& item);
std::expected<void, std::string> delete_login_item(const std::string& name);  // absent: success
std::expected<bool, std::string> has_login_item(const std::string& name);

VoidResult enable_auto_launch();
VoidResult disable_auto_launch();
Result<bool> is_auto_launch_enabled();
// Start-up repair when launchOnStartup is set; never fails.
void repair_auto_launch();

}  // namespace lumetra::auto_launch
