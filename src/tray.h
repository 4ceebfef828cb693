#pragma once
// The tray icon with its two-item menu, the Dock layer and bringing the main window back.
#include <string>
#include <vector>

#include "error.h"
#include "platform/desktop.h"

namespace lumetra::tray {

// The built-in pictures, handed over by the application context before the setup step.
struct Pictures {
  std::string tray_png;            // 72 x 72, grey and alpha, a template image
  std::string dock_png;            // 512 x 512
  std::string default_window_png;  // the default window icon as PNG; empty: none
};
void set_pictures(Pictures pictures);

Result<std::vector<platform::TrayMenuItem>> create_tray_menu();
// Start-up step: the tray icon with the menu; an error fails the setup step.
VoidResult create_tray_icon();

void handle_tray_menu_event(const std::string& id);
void handle_tray_icon_event(const std::string& event);

void show_main_window();
void set_dock_visible(bool visible);
void set_dock_icon();
void refresh_dock_icon_later();

// The command's answer: null, or the error text.
std::expected<void, std::string> update_tray_menu();

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kWorkspacePrefix = "project-workspace-";
bool is_workspace_label(std::string_view label);

}  // namespace lumetra::tray
