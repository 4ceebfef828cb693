#pragma once
// The GTK 3 + WebKitGTK 4.1 desktop. Everything here runs on the GTK main thread unless it says
// otherwise; calls from the runtime's pools hop over with run_on_main / call_on_main.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "app_manifest.h"
#include "platform/desktop.h"
#include "platform/host.h"
#include "util/json.h"

namespace lumetra::platform::gtk {

// ---- main thread
void mark_main_thread();
bool on_main_thread();
bool run_on_main(std::function<void()> job);
template <class F>
auto call_on_main(F f) -> decltype(f()) {
  using R = decltype(f());
  if (on_main_thread()) return f();
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
  auto future = task->get_future();
  run_on_main([task] { (*task)(); });
  return future.get();
}

// ---- options of this run
struct RunOptions {
  bool automation = false;       // WebKitWebDriver may drive the windows
  bool development = false;      // the Vite development server is trusted and serves the pages
  std::string dev_url = "http://localhost:4000/";
  std::vector<std::string> argv;  // for restart
};
RunOptions& run_options();
const manifest::AppContext& context();
void set_context(manifest::AppContext context);

// Our own origins: app://localhost, and the development server in a development run.
bool is_trusted_uri(std::string_view uri);
// The member service's origins the pages may call (CORS allow-list patterns).
std::vector<std::string> service_allowlist();

// ---- windows
struct WindowEntry {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::map<std::string, std::set<int>> listeners;  // event → listener ids
  bool allow_destroy = false;
};
WebKitWebContext* web_context();
void init_web_context();
std::map<std::string, WindowEntry*>& registry();  // by label, sorted
WindowEntry* find_window(const std::string& label);
std::expected<void, std::string> create_window(const WindowOptions& options);
void destroy_all_windows();
// Delivers an event to every window (or one label) that listens for it.
void deliver_event(const std::optional<std::string>& label, const std::string& event, const Json& payload);
int add_listener(const std::string& label, const std::string& event);
void remove_listener(const std::string& label, const std::string& event, int id);

// ---- bridge
namespace commands_fwd {}
void set_dispatcher(const void* dispatcher);  // const commands::Dispatcher*
std::string bridge_token();
std::string shim_script(const std::string& label);
void attach_bridge(WindowEntry* entry, WebKitUserContentManager* manager);
// When the last call from a page arrived (g_get_monotonic_time); 0: none yet.
gint64 last_bridge_call_us();
// Points the web processes at the bridge's web extension (before the first web view).
void prepare_bridge(WebKitWebContext* context);
// The framework command "plugin:<part>|<command>" after the policy check; the answer comes later.
void run_framework_command(const std::string& caller, const std::string& name, const Json& args,
                           std::function<void(std::expected<Json, std::string>)> reply);

// ---- schemes
void register_schemes(WebKitWebContext* context);
// "http://127.0.0.1:<port>/<secret>/" of the media server; empty when it could not start.
const std::string& media_base_url();

// ---- the rest of the desktop
Desktop make_desktop();
Host make_host();
void exit_process(int code);
void restart_process();
int loop_exit_code();
bool exiting();

// ---- updater (framework commands; blocking: call from the blocking pool)
std::expected<Json, std::string> updater_check();
std::expected<void, std::string> updater_download_and_install(const std::string& rid,
                                                              const std::function<void(const Json&)>& progress);

// ---- dialogs beyond the host's interface
struct OpenDialogOptions {
  std::string title;
  std::optional<std::string> default_path;
  bool directory = false;
  bool multiple = false;
  std::vector<FileFilter> filters;
};
std::vector<std::string> open_dialog(const OpenDialogOptions& options);  // empty: cancelled
std::optional<std::string> save_dialog(const OpenDialogOptions& options);
bool message_dialog(const MessageDialogOptions& options);

}  // namespace lumetra::platform::gtk
