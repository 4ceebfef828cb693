// The baseline of the host benchmark: a minimal WebKitGTK window, linked against GTK and WebKitGTK
// only, that shows the same front-end build from app://localhost/ (files read from the build folder).
// Prints one JSON line on standard output: resident memory when the page has loaded and 2 s later,
// then exits.  Usage: bench_bare_webview DIST_DIR [PAGE]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

std::string g_dist;
double g_loaded_ms = 0;
long g_loaded_kb = 0;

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
  std::printf("{\"loaded_ms\":%.3f,\"loaded_kb\":%ld,\"settled_kb\":%ld,\"peak_kb\":%ld}\n", g_loaded_ms, g_loaded_kb,
              self_status_kb("VmRSS:"), self_status_kb("VmHWM:"));
  std::fflush(stdout);
  std::_Exit(0);
}

void on_loaded(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED || g_loaded_ms != 0) return;
  g_loaded_ms = now_ms();
  g_loaded_kb = self_status_kb("VmRSS:");
  g_timeout_add(2000, report, nullptr);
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
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, nullptr));
  gtk_container_add(GTK_CONTAINER(win), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_loaded), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page.c_str());
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
