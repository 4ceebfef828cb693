// Window, tray, launch-at-login and restart commands.
#include <chrono>
#include <shared_mutex>

#include <boost/asio/steady_timer.hpp>

#include "auto_launch.h"
#include "commands/table.h"
#include "distribution.h"
#include "platform/desktop.h"
#include "runtime.h"
#include "tray.h"

namespace lumetra::commands {

namespace asio = boost::asio;

namespace {

// What get_init_error sends to the page as an object with the same two keys.
struct InitErrorPayload {
  std::string path;
  std::string error;
};

// Start-up status slots; nothing in this program fills them.
std::shared_mutex g_init_error_lock;
std::optional<InitErrorPayload> g_init_error;
std::shared_mutex g_migration_lock;
bool g_migration_success = false;

asio::awaitable<Answer> update_tray_menu(Call) {
  auto r = tray::update_tray_menu();
  if (!r) co_return std::unexpected(r.error());
  co_return Json(nullptr);
}

// Calls only the requested direction and does not look at the current state first, so asking twice
// for the same state repeats the call.
asio::awaitable<Answer> set_auto_launch(Call call) {
  Args args(call);
  auto enabled = args.required<bool>("enabled");
  if (!enabled) co_return std::unexpected(enabled.error());
  if (*enabled) {
    if (auto r = auto_launch::enable_auto_launch(); !r) {
      co_return std::unexpected(distribution::localized_with_error("启用开机自启失败", "Failed to enable auto launch", r.error()));
    }
  } else if (auto r = auto_launch::disable_auto_launch(); !r) {
    co_return std::unexpected(distribution::localized_with_error("禁用开机自启失败", "Failed to disable auto launch", r.error()));
  }
  co_return Json(nullptr);
}

asio::awaitable<Answer> get_auto_launch_status(Call) {
  auto r = auto_launch::is_auto_launch_enabled();
  if (!r) {
    co_return std::unexpected(
        distribution::localized_with_error("获取开机自启状态失败", "Failed to get auto launch status", r.error()));
  }
  co_return Json(*r);
}

asio::awaitable<Answer> restart_app(Call) {
  // The restart is left to a separate coroutine so that this command can answer first. Restarting
  // right here would end the process before the page had its reply.
  runtime::spawn([]() -> asio::awaitable<void> {
    // The 100 ms give the reply time to go out. The timer lives in the spawned coroutine's own
    // frame, so it outlasts this command.
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(100));
    co_await timer.async_wait(asio::use_awaitable);
    // Posted to the main thread instead of being called from the coroutine's executor.
    platform::desktop().main_thread->post([] { platform::desktop().process->restart(); });
  });
  co_return Json(nullptr);
}

asio::awaitable<Answer> set_window_theme(Call call) {
  Args args(call);
  auto theme = args.required<std::string>("theme");
  if (!theme) co_return std::unexpected(theme.error());
  // Stays empty for everything but the exact words "light" and "dark". Both "system" and "Dark"
  // therefore pass an empty theme, which asks for no particular one.
  std::optional<platform::Theme> t;
  if (*theme == "light") t = platform::Theme::Light;
  else if (*theme == "dark") t = platform::Theme::Dark;
  // Applies only to the window the call came from, found by its label.
  if (auto r = platform::desktop().windows->set_theme(call.window_label, t); !r) {
    co_return std::unexpected(distribution::localized_with_error("设置主题失败", "Failed to set theme", r.error()));
  }
  co_return Json(nullptr);
}

// Linux title bars centre the title themselves: the native title is the whole job.
asio::awaitable<Answer> center_project_workspace_window_title(Call call) {
  Args args(call);
  auto title = args.required<std::string>("title");
  if (!title) co_return std::unexpected(title.error());
  // For a window that is not a workspace, the call succeeds without doing anything, so the page
  // may send it from anywhere.
  if (!tray::is_workspace_label(call.window_label)) co_return Json(nullptr);
  if (auto r = platform::desktop().windows->set_title(call.window_label, *title); !r) {
    co_return std::unexpected(distribution::localized_with_error("更新工作台窗口标题位置失败",
                                                                 "Failed to update the workspace window title position",
                                                                 r.error()));
  }
  co_return Json(nullptr);
}

asio::awaitable<Answer> get_init_error(Call) {
  // Readers can share this lock, as nothing is changed. It is held until the JSON has copied both
  // strings.
  std::shared_lock lock(g_init_error_lock);
  if (!g_init_error) co_return Json(nullptr);
  co_return Json{{"path", g_init_error->path}, {"error", g_init_error->error}};
}

asio::awaitable<Answer> get_migration_result(Call) {
  // Takes the lock exclusively although it looks like a read, because the flag is cleared as well.
  // With a shared lock two callers could both get true.
  std::unique_lock lock(g_migration_lock);
  const bool value = g_migration_success;
  // Cleared once read, so a success is reported a single time: the first call answers true, the
  // next one false.
  g_migration_success = false;
  co_return Json(value);
}

}  // namespace

// Ties the names used by the page to the functions above, which are local to this source.
void register_window_commands(CommandTable& table) {
  table.add_async("update_tray_menu", update_tray_menu);
  table.add_async("set_auto_launch", set_auto_launch);
  table.add_async("get_auto_launch_status", get_auto_launch_status);
  table.add_async("restart_app", restart_app);
  table.add_async("set_window_theme", set_window_theme);
  table.add_async("center_project_workspace_window_title", center_project_workspace_window_title);
  table.add_async("get_init_error", get_init_error);
  table.add_async("get_migration_result", get_migration_result);
}

}  // namespace lumetra::commands
