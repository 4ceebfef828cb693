/*
 * Builds the framework object whose callbacks start the GTK application, run its main loop and
 * check the updater key. The context must be built before the build step, which reads it while it
 * prepares GTK, the web context, the desktop and host interfaces and the main window. The loop
 * step then runs the given setup and blocks in gtk_main until exit_process ends it. Signal
 * handlers and a timer added on the way run on that same loop.
 */
#include "application.h"

#include <glib-unix.h>
#include <malloc.h>

#include <cstdio>

#include "distribution.h"
#include "log.h"
#include "platform/deep_link.h"
#include "gtk_host.h"
#include "minisign.h"

namespace lumetra::platform::gtk {

namespace {

app::AppContext setup_context_of(const manifest::AppContext& c) {
  // Needs at least one configured window; front() on an empty list is undefined.
  const auto& w = c.config.windows.front();
  WindowOptions main;
  main.label = w.label;
  main.url = w.url;
  main.title = w.title;
  main.width = w.width;
  main.height = w.height;
  main.min_width = w.min_width;
  main.min_height = w.min_height;
  main.center = w.center;
  main.resizable = w.resizable;
  main.visible = w.visible;
  main.focus = w.focus;
  return app::AppContext{main, tray::Pictures{std::string(manifest::tray_icon_png()), std::string(manifest::dock_icon_png()),
                                              std::string(manifest::default_window_icon_png())}};
}

// Hands the automation session the existing main view instead of opening a new one; null when that
// window is gone.
WebKitWebView* automation_web_view(WebKitAutomationSession*, gpointer) {
  WindowEntry* e = find_window("main");
  // The window keeps the visibility start-up gave it (silent start-up stays hidden).
  return e ? e->view : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "lumetra");
  webkit_application_info_set_version(info, 3, 3, 2);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_web_view), nullptr);
}

// Start-up (the page's files decompressed and served, the first calls of the page) leaves freed
// heap behind that the allocator keeps; it goes back to the system once, when the main page has
// loaded, and again when the page's start-up calls have gone quiet.
constexpr gint64 kQuietUs = 500 * 1000;
constexpr int kQuietCheckMs = 250;
// Bounds the wait at 40 checks of 250 ms, about 10 s, for a page that never goes quiet or never
// calls.
constexpr int kQuietChecksAtMost = 40;

void on_main_page_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  // Disconnected at the first finished load, so a reload starts no second timer.
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_main_page_loaded), nullptr);
  malloc_trim(0);
  static int checks = 0;
  g_timeout_add(kQuietCheckMs, [](gpointer) -> gboolean {
    const gint64 last = last_bridge_call_us();
    // A last call 100 ms after the load is 150 and 400 ms old at the first two checks and 650 ms
    // at the third, which trims. Zero means no call has arrived yet.
    if (++checks < kQuietChecksAtMost && (last == 0 || g_get_monotonic_time() - last < kQuietUs)) return G_SOURCE_CONTINUE;
    malloc_trim(0);
    return G_SOURCE_REMOVE;
  }, nullptr);
}

// GLib dispatches this from the main loop, not inside the signal handler, so logging and GTK calls
// are allowed. The source is kept because exit_process can be turned down, and a later signal must
// still be heard.
gboolean on_terminate(gpointer) {
  log::info("lumetra_lib", "收到终止信号，退出应用");
  exit_process(0);
  return G_SOURCE_CONTINUE;
}

}  // namespace

app::Framework make_framework(int argc, char** argv, const void* dispatcher) {
  for (int i = 0; i < argc; ++i) {
    // restart_process passes these arguments on to the new process.
    run_options().argv.emplace_back(argv[i]);
    if (std::string_view(argv[i]) == "--automation") run_options().automation = true;
  }
#ifdef LUMETRA_DEV_FRONTEND
  run_options().development = true;
#endif
  set_dispatcher(dispatcher);

  app::Framework f;
  f.build_context = [] {
    // Must come first: context() dereferences what is stored here.
    set_context(manifest::build_app_context(manifest::embedded_assets()));
    return setup_context_of(context());
  };
  f.build = [](const app::AppContext& c) -> VoidResult {
    // Marks the thread that on_main_thread() compares with, before anything below can ask.
    mark_main_thread();
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(AppError::message("cannot open the display"));
    init_web_context();
    if (run_options().automation) {
      webkit_web_context_set_automation_allowed(web_context(), TRUE);
      g_signal_connect(web_context(), "automation-started", G_CALLBACK(on_automation_started), nullptr);
    }
    // The scheme from the deep-link settings; an opened link only starts or raises the program.
    const auto schemes = context().config.plugins["deep-link"]["desktop"]["schemes"];
    for (const auto& scheme : schemes) {
      if (auto r = deep_link::register_scheme(distribution::profile().productName, scheme.get<std::string>()); !r) {
        std::fprintf(stderr, "deep-link registration failed: %s\n", r.error().display().c_str());
      }
    }
    install_desktop(make_desktop());
    install_host(make_host());
    if (auto made = create_window(c.main_window); !made) return std::unexpected(AppError::message(made.error()));
    if (WindowEntry* main = find_window(c.main_window.label)) {
      g_signal_connect(main->view, "load-changed", G_CALLBACK(on_main_page_loaded), nullptr);
    }
    return {};
  };
  f.run_loop = [](std::function<VoidResult()> setup) -> int {
    // Handlers run once gtk_main dispatches, so a signal that arrives during setup waits until
    // then.
    g_unix_signal_add(SIGTERM, on_terminate, nullptr);
    g_unix_signal_add(SIGINT, on_terminate, nullptr);
    g_unix_signal_add(SIGHUP, on_terminate, nullptr);
    if (auto ok = setup(); !ok) {
      std::fprintf(stderr, "error while running the application: setup failed: %s\n", ok.error().display().c_str());
      log::error("lumetra_lib", "setup failed: {}", ok.error().display());
      log::flush();
      return 101;
    }
    gtk_main();
    log::info("lumetra_lib", "event loop ended (code={})", loop_exit_code());
    return loop_exit_code();
  };
  f.add_updater = []() -> std::expected<void, std::string> {
    // Only checks that the key decodes and carries the minisign heading; nothing is installed
    // here.
    auto key = minisign::base64_decode(manifest::updater_pubkey());
    if (!key || key->find("minisign public key") == std::string::npos) return std::unexpected(std::string("invalid updater public key"));
    return {};
  };
  return f;
}

}  // namespace lumetra::platform::gtk
