/*
 * Starts the program, sets it up and answers its window and exit events. The run function builds
 * the context on a separate thread, hands it to the framework and enters the event loop, which
 * calls app_setup. Setup goes from the data directory through logging, database and tray icon to
 * the main window, and an error from one of the required steps stops it there. Afterwards the
 * handle_ functions decide whether a close or an exit goes through, so that the program can live
 * on in the tray without a visible window.
 */
#include "app.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "app_state.h"
#include "auto_launch.h"
#include "config.h"
#include "crash_reporting.h"
#include "database/database.h"
#include "distribution.h"
#include "log.h"
#include "platform/host.h"
#include "settings.h"
#include "startup.h"
#include "util/unicode.h"

namespace lumetra::app {

namespace {
constexpr std::string_view kTarget = "lumetra_lib";
// In bytes: 8 × 1024 × 1024, the 8 MiB named in the thread creation error below.
constexpr std::size_t kContextStack = 8388608;

// Looked up on each use instead of being kept, because the desktop is installed only when run
// calls framework.build.
platform::Desktop& d() { return platform::desktop(); }

// Lives on the stack of the waiting thread while the worker fills it in. It needs no lock, because
// the waiting side reads it only after pthread_join.
struct ContextJob {
  const Framework* framework;
  std::optional<AppContext> context;
  bool failed = false;
};

// An exception must not leave a pthread start routine, as that would terminate the process at
// once. It is turned into the failed flag, which the joining thread reports.
void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  crash_reporting::install_thread_signal_stack();
  try {
    job->context = job->framework->build_context();
  } catch (...) {
    job->failed = true;
  }
  return nullptr;
}

// Blocks until the worker is done, so the caller sees an ordinary function call that merely has a
// larger stack. Failure to create the thread aborts; a failed build exits with code 101.
AppContext build_context_on_own_thread(const Framework& framework) {
  ContextJob job{&framework, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  if (pthread_create(&thread, &attr, build_context_thread, &job) != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::abort();
  }
  pthread_attr_destroy(&attr);
  // The handle stays valid until the join, even if the worker has already finished by now.
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  if (job.failed || !job.context) {
    std::fprintf(stderr, "the generated application context panicked during creation\n");
    std::fflush(stderr);
    std::_Exit(101);
  }
  return std::move(*job.context);
}

void show_blocking_error(const std::string& message) {
  platform::MessageDialogOptions o;
  o.title = distribution::profile().productName;
  o.message = message;
  o.kind = platform::MessageKind::Error;
  platform::host().dialogs->message(o);
}

// Returns only with an open database. Each failure asks the user, and every retry runs the full
// init again, so a cause removed in the meantime, such as a locked file, can succeed without a
// restart.
Result<database::Database> open_database_with_retry() {
  const bool en = distribution::is_english();
  for (;;) {
    auto db = database::Database::init();
    if (db) return db;
    log::error(kTarget, "Failed to init database: {}", db.error().display());
    const auto path = config::data_base_dir() / distribution::profile().databaseFile;
    platform::MessageDialogOptions o;
    o.title = en ? "Database Initialization Failed" : "数据库初始化失败";
    o.message = database_failure_message(en, db.error().user_message(), display_path(path));
    o.kind = platform::MessageKind::Error;
    o.ok_label = en ? "Retry" : "重试";
    o.cancel_label = en ? "Exit" : "退出";
    // True means the OK button, labelled Retry here; any other outcome falls through to the exit.
    if (platform::host().dialogs->message(o)) {
      log::info(kTarget, "用户选择重试初始化数据库");
      continue;
    }
    log::info(kTarget, "用户选择退出程序");
    log::flush();
    d().process->exit(1);
    // Ends the process should the exit request above return, since there is no database to hand
    // back.
    std::_Exit(1);
  }
}
}  // namespace

// A value that is set and valid UTF-8 is kept, even "0" or an empty one. Only an unset or
// undecodable variable becomes "1".
void default_backtrace_variable() {
  const char* value = std::getenv(kBacktraceVariable);
  if (!value || !util::is_valid_utf8(value)) setenv(kBacktraceVariable, "1", 1);
}

std::string database_failure_message(bool en, const std::string& user_message, const std::string& path) {
  if (en) {
    return "An error occurred while initializing or migrating the database:\n\n" + user_message +
           "\n\nDatabase file path:\n" + path +
           "\n\nYour data is NOT lost - the app will not delete the database automatically.\n\n"
           "Click 'Retry' to attempt initialization again\nClick 'Exit' to close the program";
  }
  return "初始化数据库或迁移数据库结构时发生错误：\n\n" + user_message + "\n\n数据库文件路径：\n" + path +
         "\n\n您的数据尚未丢失，应用不会自动删除数据库文件。\n\n点击「重试」重新尝试初始化\n点击「退出」关闭程序";
}

// Without a loader, info stays empty and is still passed on, so the crash reporter is told
// explicitly that there is no user.
void apply_saved_user(const Framework& framework) {
  std::optional<Json> info;
  if (framework.load_saved_user_info) info = framework.load_saved_user_info();
  crash_reporting::set_sentry_user_from_auth_info(info);
}

// The order matters: the directory claim precedes everything that writes there, and the database
// is open before it is registered and asked for the log level. Claim, logging, database and tray
// errors are returned to the caller, while a failed updater is only logged.
VoidResult app_setup(const Framework& framework) {
  // 1-3: configuration directory, its ownership claim and the resolved base of logs and crash.log.
  if (auto claimed = startup::claim_data_dir(); !claimed) {
    show_blocking_error(claimed.error().user_message());
    return claimed;
  }
  // 4: the saved session's member for crash reports; a failure leaves no user.
  apply_saved_user(framework);
  // 5: records before the log plug-in go nowhere, as this warning does.
  if (framework.add_updater) {
    if (auto r = framework.add_updater(); !r) log::warn(kTarget, "初始化 Updater 插件失败，已跳过：{}", r.error());
  }
  // 6
  if (!startup::install_logging({.delete_previous_file = true, .to_stdout = true})) {
    return std::unexpected(AppError::message("failed to add the log plug-in"));
  }
  // 7
  LUMETRA_TRY(auto db, open_database_with_retry());
  // 8
  LUMETRA_CHECK(tray::create_tray_icon());
  // 9
  app_state::set_database(std::move(db));
  // 10
  if (auto state = app_state::database()) {
    // If the stored configuration cannot be read, the level chosen by install_logging simply stays
    // in force.
    if (auto config = (*state)->get_log_config()) {
      log::set_max_level(config->to_level_filter());
      log::info(kTarget, "已加载日志配置: enabled={}, level={}", config->enabled, config->level);
    }
  }
  if (framework.remove_leftovers) framework.remove_leftovers();
  // 11
  const auto s = settings::get_settings();
  if (s.launchOnStartup) auto_launch::repair_auto_launch();
  // 12
  const std::string main(tray::kMainLabel);
  // With no main window, as in a headless run, there is nothing to title or show, and setup counts
  // as successful.
  if (!d().windows->exists(main)) return {};
  if (auto r = d().windows->set_title(main, distribution::profile().productName); !r) {
    return std::unexpected(AppError::message(r.error()));
  }
  // The window and the dock icon change together: a silent start hides both, leaving the tray icon
  // as the way in.
  if (s.silentStartup) {
    (void)d().windows->hide(main);
    tray::set_dock_visible(false);
    log::info(kTarget, "静默启动模式：主窗口已隐藏");
  } else {
    (void)d().windows->show(main);
    tray::refresh_dock_icon_later();
    log::info(kTarget, "正常启动模式：主窗口已显示");
  }
  return {};
}

// True means the default close must not happen because the request was dealt with here, even if
// destroying the window failed. False lets the close of any other window proceed.
bool handle_close_requested(const std::string& label) {
  if (tray::is_workspace_label(label)) {
    // A page that listens stops its project's work first and then destroys its own window.
    auto* events = platform::host().events;
    // Without a listener nobody would answer the event and the window could never close, so it is
    // then destroyed directly.
    if (events && events->listens(label, platform::kCloseRequestedEvent)) {
      events->emit_to(label, platform::kCloseRequestedEvent, Json{{"label", label}});
      return true;
    }
    if (auto r = d().windows->destroy(label); !r) {
      log::error(kTarget, "项目工作台窗口关闭失败 (label={}): {}", label, r.error());
    }
    return true;
  }
  if (label == tray::kMainLabel) {
    // The setting is read at each close, so a change applies without a restart. When it is off,
    // closing the main window ends the whole program with code 0, whatever other windows are open.
    if (settings::get_settings().minimizeToTrayOnClose) {
      (void)d().windows->hide(label);
      tray::set_dock_visible(false);
      return true;
    }
    d().process->exit(0);
    return true;
  }
  return false;
}

// No code means the loop wants to stop because its last window is gone, which is refused to keep
// the tray alive. A code, 0 included, comes from a deliberate exit and is let through.
bool handle_exit_requested(std::optional<int> code) {
  if (!code) {
    log::info(kTarget, "运行时触发退出请求（无存活窗口），阻止退出以保持托盘后台运行");
    return false;
  }
  log::info(kTarget, "收到用户主动退出请求 (code=Some({}))，退出应用", *code);
  return true;
}

void handle_reopen() {
  tray::show_main_window();
  // Brings every window forward, hidden ones too. Switching always-on-top on and off again raises
  // a window without pinning it; focus is requested again afterwards because the switch may
  // disturb it.
  for (const auto& label : d().windows->labels()) {
    (void)d().windows->unminimize(label);
    (void)d().windows->show(label);
    (void)d().windows->set_focus(label);
    (void)d().windows->set_always_on_top(label, true);
    (void)d().windows->set_always_on_top(label, false);
    (void)d().windows->set_focus(label);
  }
}

void run(Framework framework) {
  // Lives until the process ends (the loop exits with _Exit).
  static crash_reporting::Guard crash_guard = crash_reporting::start(crash_reporting::sentry_monitoring_options());
  default_backtrace_variable();
  crash_reporting::install_crash_hook();
  AppContext context = build_context_on_own_thread(framework);
  // The pictures must be in place before the loop starts, because app_setup creates the tray icon
  // from there.
  tray::set_pictures(context.pictures);
  if (auto built = framework.build(context); !built) {
    std::fprintf(stderr, "error while running the application: %s\n", built.error().display().c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }
  // A failed setup step is fatal: it ends the process as a crash, so crash.log records it.
  const int code = framework.run_loop([&framework]() -> VoidResult {
    auto ok = app_setup(framework);
    if (!ok) throw std::runtime_error("error while running the application: setup failed: " + ok.error().display());
    return ok;
  });
  // _Exit runs no static destructors or exit handlers and flushes no streams, so the log and all
  // stdio buffers are written out first.
  log::flush();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace lumetra::app
