// The host side of bench_host: the process entry's start-up, unchanged, in a program of its own
// (like the real one, no benchmark library), with a watch on the main page. Prints one JSON line:
// when the first view the member sees (the sign-in view) was painted, resident memory of this UI
// process then and 2 s later, that of the processes below it (the web and network processes) 2 s
// later and at their peak, and (LUMETRA_BENCH_CHILD=roundtrip) command round-trip timings from the
// page, measured once that view is up.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "app.h"
#include "commands/table.h"
#include "platform/gtk/application.h"
#include "platform/gtk/gtk_host.h"
#if __has_include("services/session.h")
#include "services/session.h"
#define LUMETRA_HAS_SAVED_SESSION 1
#endif

namespace fs = std::filesystem;
using namespace lumetra;
namespace pg = lumetra::platform::gtk;

namespace {

double now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

long status_kb(const std::string& pid, const char* key) {
  std::ifstream in("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
  return 0;
}

int parent_of(int pid) { return static_cast<int>(status_kb(std::to_string(pid), "PPid:")); }

// Peak resident memory of every process below this one (the web and network processes).
long descendants_kb(const char* key) {
  long total = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    const int pid = std::stoi(name);
    for (int p = parent_of(pid), depth = 0; p > 1 && depth < 6; p = parent_of(p), ++depth) {
      if (p == getpid()) {
        total += status_kb(name, key);
        break;
      }
    }
  }
  return total;
}

// Resolves once [data-view="sign-in"] is in the page and a frame with it has been painted: the
// second animation frame after it appears starts only when the frame holding it was produced.
const char* kFirstView = R"JS(
  const selector = '[data-view="sign-in"]';
  await new Promise((resolve, reject) => {
    if (document.querySelector(selector)) return resolve();
    const watch = new MutationObserver(() => {
      if (document.querySelector(selector)) { watch.disconnect(); resolve(); }
    });
    watch.observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ['data-view'] });
    setTimeout(() => { watch.disconnect(); reject(new Error('the sign-in view never showed')); }, 30000);
  });
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  return true;
)JS";

const char* kRoundTrips = R"JS(
  const invoke = window.__LUMETRA__.invoke;
  const args = { durationSeconds: 2, fps: 25 };
  for (let i = 0; i < 50; i++) await invoke('media_calculate_frame_count', args);
  let t = performance.now();
  for (let i = 0; i < 1000; i++) await invoke('media_calculate_frame_count', args);
  const sequential = (performance.now() - t) / 1000;
  t = performance.now();
  await Promise.all(Array.from({ length: 1000 }, () => invoke('media_calculate_frame_count', args)));
  const concurrent = performance.now() - t;
  return JSON.stringify({ sequential, concurrent });
)JS";

struct ChildState {
  bool round_trips = false;
  bool loaded = false;
  double shown = 0;
  long shown_kb = 0;
  std::string extra = "{}";
};
ChildState g_child;

// LUMETRA_BENCH_SMAPS_OUT names a file for a copy of this process's memory map at report time.
void copy_smaps() {
  const char* out = std::getenv("LUMETRA_BENCH_SMAPS_OUT");
  if (!out || !*out) return;
  std::ifstream in("/proc/self/smaps", std::ios::binary);
  std::ofstream(out, std::ios::binary) << in.rdbuf();
}

void report_and_quit() {
  copy_smaps();
  std::printf(
      "{\"shown_ms\":%.3f,\"shown_kb\":%ld,\"settled_kb\":%ld,\"peak_kb\":%ld,\"web_settled_kb\":%ld,\"web_peak_kb\":%ld,"
      "\"extra\":%s}\n",
      g_child.shown, g_child.shown_kb, status_kb("self", "VmRSS:"), status_kb("self", "VmHWM:"), descendants_kb("VmRSS:"),
      descendants_kb("VmHWM:"), g_child.extra.c_str());
  std::fflush(stdout);
  std::_Exit(0);
}

void run_round_trips(WebKitWebView* view) {
  webkit_web_view_call_async_javascript_function(
      view, kRoundTrips, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* o, GAsyncResult* r, gpointer) {
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(o), r, nullptr);
        if (value) {
          char* s = jsc_value_to_string(value);
          g_child.extra = s;
          g_free(s);
          g_object_unref(value);
        }
        report_and_quit();
      },
      nullptr);
}

void on_shown(GObject* o, GAsyncResult* r, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(o), r, &error);
  if (!value) {
    std::printf("{\"error\":\"%s\"}\n", error ? error->message : "no first view");
    std::fflush(stdout);
    std::_Exit(1);
  }
  g_object_unref(value);
  g_child.shown = now_ms();
  g_child.shown_kb = status_kb("self", "VmRSS:");
  if (!g_child.round_trips) {
    g_timeout_add(2000, [](gpointer) -> gboolean { report_and_quit(); return G_SOURCE_REMOVE; }, nullptr);
    return;
  }
  // Start-up calls settle first.
  g_timeout_add(300, [](gpointer v) -> gboolean { run_round_trips(WEBKIT_WEB_VIEW(v)); return G_SOURCE_REMOVE; }, o);
}

void on_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED || g_child.loaded) return;
  g_child.loaded = true;
  webkit_web_view_call_async_javascript_function(view, kFirstView, -1, nullptr, nullptr, nullptr, nullptr, on_shown, nullptr);
}

// The process entry's start-up, unchanged, with a watch on the main page.
[[noreturn]] void run_app_child(bool round_trips) {
  static const commands::Dispatcher dispatcher(commands::build_command_table());
  char arg0[] = "lumetra";
  char* argv[] = {arg0, nullptr};
  app::Framework f = pg::make_framework(1, argv, &dispatcher);
#ifdef LUMETRA_HAS_SAVED_SESSION
  f.load_saved_user_info = []() -> std::optional<Json> {
    auto state = services::lumetra::load_auth_state();
    if (state) return state->userInfo;
    return std::nullopt;
  };
#endif
  g_child.round_trips = round_trips;
  f.build = [build = f.build](const app::AppContext& c) -> VoidResult {
    auto built = build(c);
    if (built) g_signal_connect(pg::find_window("main")->view, "load-changed", G_CALLBACK(on_loaded), nullptr);
    return built;
  };
  app::run(std::move(f));
}

}  // namespace

int main() {
  const char* mode = std::getenv("LUMETRA_BENCH_CHILD");
  run_app_child(mode && std::string_view(mode) == "roundtrip");
}
