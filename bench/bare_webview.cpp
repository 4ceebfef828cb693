// The baseline of the host benchmark: a minimal WebKitGTK window, linked against GTK and WebKitGTK
// only, that shows the same front-end build from app://localhost/ (files read from the build folder).
// Prints one JSON line on standard output: when the page's first view was painted, resident memory
// of this process then and 2 s later and of the processes below it (web, network) 2 s later, then
// exits.  Usage: bench_bare_webview DIST_DIR [PAGE]
// LUMETRA_BENCH_CHILD=roundtrip: instead, the anchor of the host's command round trips. The page runs
// the host benchmark's loop against WebKitGTK's own script message handler with reply, answered here
// from the message's cmd and args: one message to the UI process and one answer back, the least any
// bridge between the page and this process can do for a call, so the host's ratio to it is the
// bridge's own overhead.
// It draws as the application does (the application's own check): without a GPU render node,
// without compositing.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <unistd.h>

#include "platform/rendering.h"

namespace {

std::string g_dist;
bool g_committed = false;
double g_shown_ms = 0;
long g_shown_kb = 0;
std::string g_view;
bool g_round_trips = false;
std::string g_extra = "{}";

// As the host benchmark: resolves once a frame with the sign-in view was painted.
const char* kFirstView = R"JS(
  const selector = '[data-view="sign-in"]';
  await new Promise((resolve, reject) => {
    if (document.querySelector(selector)) return resolve();
    const watch = new MutationObserver(() => {
      if (document.querySelector(selector)) { watch.disconnect(); resolve(); }
    });
    watch.observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ['data-view'] });
    setTimeout(() => { watch.disconnect(); reject(new Error('no first view')); }, 30000);
  });
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  return document.querySelector(selector).getAttribute('data-view');
)JS";

// The resident kB (key "VmRSS:") of every process below this one: the web and network processes.
long descendants_kb(const char* key) {
  long total = 0;
  GDir* dir = g_dir_open("/proc", 0, nullptr);
  if (!dir) return 0;
  auto status = [](long pid, const char* field) -> long {
    gchar* text = nullptr;
    long value = 0;
    const std::string file = "/proc/" + std::to_string(pid) + "/status";
    if (g_file_get_contents(file.c_str(), &text, nullptr, nullptr)) {
      if (const char* at = std::strstr(text, field)) value = std::strtol(at + std::strlen(field), nullptr, 10);
      g_free(text);
    }
    return value;
  };
  const long self = getpid();
  while (const char* name = g_dir_read_name(dir)) {
    if (!g_ascii_isdigit(name[0])) continue;
    const long pid = std::strtol(name, nullptr, 10);
    for (long p = status(pid, "PPid:"), depth = 0; p > 1 && depth < 6; p = status(p, "PPid:"), ++depth) {
      if (p == self) {
        total += status(pid, key);
        break;
      }
    }
  }
  g_dir_close(dir);
  return total;
}

// The host benchmark's loop (bench/host_app.cpp), with the script message handler as invoke.
const char* kRoundTrips = R"JS(
  const handler = window.webkit.messageHandlers.lumetra;
  const invoke = (cmd, args) => handler.postMessage({ cmd, args });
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

// The same answer as the host's command: the frame count of durationSeconds at fps.
gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  JSCContext* js = jsc_value_get_context(message);
  JSCValue* cmd = jsc_value_object_get_property(message, "cmd");
  JSCValue* args = jsc_value_object_get_property(message, "args");
  char* name = jsc_value_to_string(cmd);
  if (std::strcmp(name, "media_calculate_frame_count") != 0 || !jsc_value_is_object(args)) {
    webkit_script_message_reply_return_error_message(reply, "unknown command");
  } else {
    JSCValue* seconds = jsc_value_object_get_property(args, "durationSeconds");
    JSCValue* fps = jsc_value_object_get_property(args, "fps");
    JSCValue* count = jsc_value_new_number(js, static_cast<double>(static_cast<long>(jsc_value_to_double(seconds) * jsc_value_to_double(fps) + 0.5)));
    webkit_script_message_reply_return_value(reply, count);
    g_object_unref(count);
    g_object_unref(fps);
    g_object_unref(seconds);
  }
  g_free(name);
  g_object_unref(args);
  g_object_unref(cmd);
  return TRUE;
}

double now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

long self_status_kb(const char* key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kb = 0;
  const std::size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, key, n) == 0) {
      kb = std::strtol(line + n, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return kb;
}

const char* content_type(const std::string& path) {
  auto ends = [&](const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return path.size() >= n && path.compare(path.size() - n, n, suffix) == 0;
  };
  if (ends(".html")) return "text/html";
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".json")) return "application/json";
  if (ends(".woff2")) return "font/woff2";
  return "application/octet-stream";
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
  const char* p = webkit_uri_scheme_request_get_path(request);
  std::string path = p && *p && std::strcmp(p, "/") != 0 ? p : "/index.html";
  if (path.find("..") != std::string::npos) path = "/index.html";
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents((g_dist + path).c_str(), &contents, &length, nullptr)) {
    path = "/index.html";  // unknown paths fall back to the page, as the host does
    if (!g_file_get_contents((g_dist + path).c_str(), &contents, &length, nullptr)) {
      GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, e);
      g_error_free(e);
      return;
    }
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length), content_type(path));
  g_object_unref(stream);
}

// LUMETRA_BENCH_SMAPS_OUT names a file for a copy of this process's memory map at report time.
void copy_smaps() {
  const char* out = std::getenv("LUMETRA_BENCH_SMAPS_OUT");
  if (!out || !*out) return;
  gchar* text = nullptr;
  gsize length = 0;
  if (g_file_get_contents("/proc/self/smaps", &text, &length, nullptr)) {
    g_file_set_contents(out, text, static_cast<gssize>(length), nullptr);
    g_free(text);
  }
}

gboolean report(gpointer) {
  copy_smaps();
  std::printf(
      "{\"shown_ms\":%.3f,\"view\":\"%s\",\"shown_kb\":%ld,\"settled_kb\":%ld,\"peak_kb\":%ld,\"web_settled_kb\":%ld,"
      "\"web_peak_kb\":%ld,\"extra\":%s}\n",
      g_shown_ms, g_view.c_str(), g_shown_kb, self_status_kb("VmRSS:"), self_status_kb("VmHWM:"), descendants_kb("VmRSS:"),
      descendants_kb("VmHWM:"), g_extra.c_str());
  std::fflush(stdout);
  std::_Exit(0);
}

void on_shown(GObject* o, GAsyncResult* r, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(o), r, &error);
  if (!value) {
    std::printf("{\"error\":\"%s\"}\n", error ? error->message : "no first view");
    std::fflush(stdout);
    std::_Exit(1);
  }
  g_shown_ms = now_ms();
  g_shown_kb = self_status_kb("VmRSS:");
  char* view = jsc_value_to_string(value);
  g_view = view;
  g_free(view);
  g_object_unref(value);
  if (!g_round_trips) {
    g_timeout_add(2000, report, nullptr);
    return;
  }
  // As the host: the loop starts 300 ms after the first view.
  g_timeout_add(300, [](gpointer v) -> gboolean {
    webkit_web_view_call_async_javascript_function(
        WEBKIT_WEB_VIEW(v), kRoundTrips, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* o, GAsyncResult* r, gpointer) {
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(o), r, nullptr);
          if (value) {
            char* s = jsc_value_to_string(value);
            g_extra = s;
            g_free(s);
            g_object_unref(value);
          }
          report(nullptr);
        },
        nullptr);
    return G_SOURCE_REMOVE;
  }, o);
}

void on_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED || g_committed) return;
  g_committed = true;
  webkit_web_view_call_async_javascript_function(view, kFirstView, -1, nullptr, nullptr, nullptr, nullptr, on_shown, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_bare_webview DIST_DIR [PAGE]\n");
    return 2;
  }
  g_dist = argv[1];
  const std::string page = std::string("app://localhost/") + (argc > 2 ? argv[2] : "index.html");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::printf("{\"error\":\"no display\"}\n");
    return 1;
  }
  WebKitWebContext* ctx = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(ctx, "app", on_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1440, 680);
  const char* mode = std::getenv("LUMETRA_BENCH_CHILD");
  g_round_trips = mode && std::strcmp(mode, "roundtrip") == 0;
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  if (g_round_trips) {
    g_signal_connect(manager, "script-message-with-reply-received::lumetra", G_CALLBACK(on_call), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "lumetra", nullptr);
  }
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", manager, nullptr));
  if (!lumetra::platform::gpu_render_node_present()) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                      WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_container_add(GTK_CONTAINER(win), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_loaded), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page.c_str());
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
