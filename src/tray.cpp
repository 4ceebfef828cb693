/*
 * Puts an icon with a small menu in the tray and reacts to its events, working through the
 * platform::Desktop interfaces. The pictures sit in one variable behind a mutex and must be set
 * before create_tray_icon or set_dock_icon reads them. Choosing show_main runs show_main_window,
 * which makes the Dock entry visible and thereby also schedules a later refresh of its icon.
 */
#include "tray.h"

#include <chrono>
#include <mutex>

#include <boost/asio/steady_timer.hpp>

#include "distribution.h"
#include "log.h"
#include "runtime.h"

namespace lumetra::tray {

namespace {
constexpr std::string_view kTarget = "lumetra_lib::tray";

std::mutex g_mutex;
Pictures g_pictures;

// Returns a copy, so the lock is not held during the platform calls that use the pictures.
Pictures pictures() {
  std::lock_guard lock(g_mutex);
  return g_pictures;
}

platform::Desktop& d() { return platform::desktop(); }
}  // namespace

void set_pictures(Pictures p) {
  std::lock_guard lock(g_mutex);
  g_pictures = std::move(p);
}

bool is_workspace_label(std::string_view label) { return label.starts_with(kWorkspacePrefix); }

Result<std::vector<platform::TrayMenuItem>> create_tray_menu() {
  const bool en = distribution::is_english();
  std::vector<platform::TrayMenuItem> menu;
  // The ids must match the comparisons in handle_tray_menu_event; only the labels depend on the
  // language.
  menu.push_back({"show_main", en ? "Open main window" : "打开主界面"});
  menu.push_back({"", ""});
  menu.push_back({"quit", en ? "Quit" : "退出"});
  return menu;
}

VoidResult create_tray_icon() {
  LUMETRA_TRY(auto menu, create_tray_menu());
  const Pictures p = pictures();
  std::string icon;
  bool template_icon = false;
  // Checks just the eight-byte PNG signature and that something follows it. macOS tints a template
  // icon, so the flag stays false for the fallback window icon.
  if (p.tray_png.size() > 8 && p.tray_png.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
    icon = p.tray_png;
    template_icon = true;
  } else {
    log::warn(kTarget, "Failed to load macOS tray icon: {}", "invalid PNG data");
    if (!p.default_window_png.empty()) {
      log::warn(kTarget, "Falling back to default window icon for tray");
      icon = p.default_window_png;
    } else {
      log::warn(kTarget, "Failed to load macOS tray icon for tray");
    }
  }
  auto made = d().tray->create(distribution::profile().technicalName, menu, icon, template_icon);
  if (!made) {
    return std::unexpected(AppError::localized("tray.build", "构建菜单失败: " + made.error(),
                                               "Failed to build the tray menu: " + made.error()));
  }
  return {};
}

void handle_tray_menu_event(const std::string& id) {
  log::info(kTarget, "处理托盘菜单事件: {}", id);
  if (id == "show_main") {
    show_main_window();
  } else if (id == "quit") {
    log::info(kTarget, "退出应用");
    d().process->exit(0);
  } else {
    log::warn(kTarget, "未处理的菜单事件: {}", id);
  }
}

void handle_tray_icon_event(const std::string& event) {
  if (event == "click") return;
  log::debug(kTarget, "unhandled event {}", event);
}

void show_main_window() {
  const std::string label(kMainLabel);
  // Without the window the Dock state stays untouched too.
  if (!d().windows->exists(label)) return;
  set_dock_visible(true);
  (void)d().windows->unminimize(label);
  (void)d().windows->show(label);
  (void)d().windows->set_focus(label);
}

void set_dock_visible(bool visible) {
  // A failure here is only logged, and the activation policy is still set.
  if (auto r = d().dock->set_visible(visible); !r) log::warn(kTarget, "设置 Dock 显示状态失败: {}", r.error());
  auto policy = visible ? platform::ActivationPolicy::Regular : platform::ActivationPolicy::Accessory;
  if (auto r = d().dock->set_activation_policy(policy); !r) log::warn(kTarget, "设置激活策略失败: {}", r.error());
  if (visible) refresh_dock_icon_later();
}

void set_dock_icon() {
  if (!d().dock->set_icon(pictures().dock_png)) log::warn(kTarget, "加载 Dock 应用图标失败");
}

void refresh_dock_icon_later() {
  set_dock_icon();
  // The second attempt waits 300 ms in a coroutine, so the caller is not blocked, and is then
  // posted to the main thread.
  runtime::spawn([]() -> boost::asio::awaitable<void> {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(300));
    co_await timer.async_wait(boost::asio::use_awaitable);
    if (!platform::desktop().main_thread->post([] { set_dock_icon(); })) {
      log::warn(kTarget, "延迟刷新 Dock 应用图标失败: {}", "main thread unavailable");
    }
  });
}

std::expected<void, std::string> update_tray_menu() {
  auto menu = create_tray_menu();
  if (!menu) {
    log::error(kTarget, "创建托盘菜单失败: {}", menu.error().display());
    return {};
  }
  const std::string id = distribution::profile().technicalName;
  // With no icon under this id there is nothing to update, which counts as success.
  if (!d().tray->exists(id)) return {};
  if (auto r = d().tray->set_menu(id, *menu); !r) {
    return std::unexpected(distribution::localized_with_error("更新托盘菜单失败", "Failed to update the tray menu", r.error()));
  }
  return {};
}

}  // namespace lumetra::tray
