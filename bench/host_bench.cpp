// The desktop host against a bare WebKitGTK window that loads the same embedded page: start-up to
// load-finished, command round trips from the page, and peak memory. Needs a display (xvfb-run -a).
// Each measurement runs in a fresh child process of this program.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app.h"
#include "commands/table.h"
#include "platform/gtk/application.h"
#include "platform/gtk/gtk_host.h"

namespace fs = std::filesystem;
using namespace lumetra;
namespace pg = lumetra::platform::gtk;

namespace {

double now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

long status_kb(int pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
  return 0;
}

int parent_of(int pid) { return static_cast<int>(status_kb(pid, "PPid:")); }

// Peak resident memory of every process below this one (the web and network processes).
long descendants_peak_kb() {
  long total = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    const int pid = std::stoi(name);
    for (int p = parent_of(pid), depth = 0; p > 1 && depth < 6; p = parent_of(p), ++depth) {
      if (p == getpid()) {
        total += status_kb(pid, "VmHWM:");
        break;
      }
    }
  }
  return total;
}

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
  double started = 0;
  std::string extra = "{}";
};
ChildState g_child;

void report_and_quit() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::printf("{\"loaded_ms\":%.3f,\"ui_peak_kb\":%ld,\"web_peak_kb\":%ld,\"extra\":%s}\n", g_child.started,
              u.ru_maxrss, descendants_peak_kb(), g_child.extra.c_str());
  std::fflush(stdout);
  std::_Exit(0);
}

void on_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_child.started = now_ms();
  if (!g_child.round_trips) {
    g_timeout_add(1500, [](gpointer) -> gboolean { report_and_quit(); return G_SOURCE_REMOVE; }, nullptr);
    return;
  }
  g_timeout_add(300, [](gpointer v) -> gboolean {
    webkit_web_view_call_async_javascript_function(
        WEBKIT_WEB_VIEW(v), kRoundTrips, -1, nullptr, nullptr, nullptr, nullptr,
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
    return G_SOURCE_REMOVE;
  }, view);
}

int run_app_child(bool round_trips) {
  static const commands::Dispatcher dispatcher(commands::build_command_table());
  char arg0[] = "lumetra";
  char* argv[] = {arg0, nullptr};
  app::Framework f = pg::make_framework(1, argv, &dispatcher);
  auto context = f.build_context();
  tray::set_pictures(context.pictures);
  if (auto b = f.build(context); !b) {
    std::printf("{\"error\":\"%s\"}\n", b.error().display().c_str());
    return 1;
  }
  if (auto s = app::app_setup(f); !s) {
    std::printf("{\"error\":\"setup failed\"}\n");
    return 1;
  }
  g_child.round_trips = round_trips;
  g_signal_connect(pg::find_window("main")->view, "load-changed", G_CALLBACK(on_loaded), nullptr);
  gtk_main();
  return 0;
}

void bare_request(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = manifest::serve(manifest::embedded_assets(), path ? path : "/", "");
  auto* body = new std::string(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)), served->content_type.c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

int run_bare_child() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::printf("{\"error\":\"no display\"}\n");
    return 1;
  }
  WebKitWebContext* ctx = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(ctx, "app", bare_request, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(ctx), "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(ctx), "app");
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1440, 680);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, nullptr));
  gtk_container_add(GTK_CONTAINER(win), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_loaded), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/index.html");
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}

struct ChildResult {
  bool ok = false;
  double elapsed_ms = 0;
  long ui_kb = 0, web_kb = 0;
  double sequential_ms = 0, concurrent_ms = 0;
  std::string error;
};

ChildResult run_child(const std::string& mode) {
  const fs::path home = fs::temp_directory_path() / ("lumetra-bench-" + std::to_string(getpid()) + "-" + mode);
  fs::remove_all(home);
  fs::create_directories(home);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string cmd = "env HOME='" + home.string() + "' LUMETRA_TEST_HOME='" + home.string() + "' XDG_DATA_HOME='" +
                          home.string() + "/.local/share' XDG_CONFIG_HOME='" + home.string() + "/.xdg' XDG_CACHE_HOME='" +
                          home.string() + "/.cache' LUMETRA_BENCH_CHILD=" + mode + " '" + self + "' 2>/dev/null";
  ChildResult r;
  const double start = now_ms();
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  fs::remove_all(home);
  std::string line;
  for (std::size_t pos = out.rfind("{\"loaded_ms\""); pos != std::string::npos;) {
    line = out.substr(pos, out.find('\n', pos) - pos);
    break;
  }
  auto json = util::parse(line.empty() ? out : line);
  if (!json || !json->is_object() || json->contains("error") || !json->contains("loaded_ms")) {
    r.error = out.empty() ? "child produced nothing (is there a display?)" : out;
    return r;
  }
  r.ok = true;
  r.elapsed_ms = (*json)["loaded_ms"].get<double>() - start;
  r.ui_kb = (*json)["ui_peak_kb"].get<long>();
  r.web_kb = (*json)["web_peak_kb"].get<long>();
  if (const Json& extra = (*json)["extra"]; extra.is_object() && extra.contains("sequential")) {
    r.sequential_ms = extra["sequential"].get<double>();
    r.concurrent_ms = extra["concurrent"].get<double>();
  }
  return r;
}

void BM_HostStartupAndMemoryVsBareWebView(benchmark::State& state) {
  double app_ms = 0, bare_ms = 0;
  long app_ui = 0, bare_ui = 0, app_web = 0, bare_web = 0;
  int runs = 0;
  for (auto _ : state) {
    auto bare = run_child("bare");
    auto app = run_child("app");
    if (!bare.ok || !app.ok) {
      state.SkipWithError((bare.ok ? app.error : bare.error).c_str());
      return;
    }
    bare_ms += bare.elapsed_ms;
    app_ms += app.elapsed_ms;
    app_ui = std::max(app_ui, app.ui_kb);
    bare_ui = std::max(bare_ui, bare.ui_kb);
    app_web = std::max(app_web, app.web_kb);
    bare_web = std::max(bare_web, bare.web_kb);
    ++runs;
  }
  state.counters["app_ms"] = app_ms / runs;
  state.counters["bare_ms"] = bare_ms / runs;
  state.counters["startup_ratio"] = app_ms / bare_ms;  // target <= 1.10
  state.counters["app_ui_peak_mb"] = app_ui / 1024.0;
  state.counters["bare_ui_peak_mb"] = bare_ui / 1024.0;
  state.counters["ui_memory_ratio"] = bare_ui ? double(app_ui) / bare_ui : 0;  // target <= 1.10
  state.counters["app_web_peak_mb"] = app_web / 1024.0;
  state.counters["bare_web_peak_mb"] = bare_web / 1024.0;
}
BENCHMARK(BM_HostStartupAndMemoryVsBareWebView)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_HostCommandRoundTrips(benchmark::State& state) {
  double seq = 0, conc = 0;
  int runs = 0;
  for (auto _ : state) {
    auto r = run_child("roundtrip");
    if (!r.ok || r.sequential_ms == 0) {
      state.SkipWithError(r.ok ? "the page reported no timings" : r.error.c_str());
      return;
    }
    seq += r.sequential_ms;
    conc += r.concurrent_ms;
    ++runs;
  }
  state.counters["sequential_mean_ms_per_call"] = seq / runs;  // target <= 0.5
  state.counters["concurrent_1000_total_ms"] = conc / runs;    // target <= 50
}
BENCHMARK(BM_HostCommandRoundTrips)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (const char* mode = std::getenv("LUMETRA_BENCH_CHILD")) {
    const std::string m = mode;
    if (m == "bare") return run_bare_child();
    return run_app_child(m == "roundtrip");
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
