// Windows by label: one GtkWindow with one WebKitWebView each, all on one shared web context.
#include <algorithm>

#include "app.h"
#include "config.h"
#include "distribution.h"
#include "log.h"
#include "gtk_host.h"
#include "platform/file_scope.h"
#include "platform/rendering.h"

namespace lumetra::platform::gtk {

namespace {
constexpr std::string_view kTarget = "lumetra_lib";

WebKitWebContext* g_context = nullptr;
// Windows that are open, by label. create_window allocates each entry and on_destroy deletes it,
// so a pointer taken from here is good only until its window is destroyed.
std::map<std::string, WindowEntry*> g_windows;
// Shared by all windows, so a listener id is not used twice in one run.
int g_next_listener = 1;

std::string resolve_url(const std::string& url) {
  if (url.starts_with("app://") || url.starts_with("http://") || url.starts_with("https://")) return url;
  const std::string base = run_options().development ? run_options().dev_url : std::string("app://localhost/");
  std::string rest = url;
  while (rest.starts_with('/')) rest.erase(0, 1);
  return base + rest;
}

// Declared early because on_destroy needs it and the drag state is defined further down.
void forget_drops(const WindowEntry* entry);

// TRUE keeps the window open, FALSE lets GTK go on and destroy it. With allow_destroy set, the
// application is not asked.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  if (entry->allow_destroy) return FALSE;
  // A copy, because the entry, and its label with it, would be gone if the window were destroyed
  // during the call.
  const std::string label = entry->label;
  return app::handle_close_requested(label) ? TRUE : FALSE;
}

// The one place where an entry is freed. The drag state and the registry go first, since both are
// looked up through the entry. Closing the last window asks the application to exit, unless it is
// exiting already.
void on_destroy(GtkWidget*, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  forget_drops(entry);
  g_windows.erase(entry->label);
  delete entry;
  if (g_windows.empty() && !exiting()) app::handle_exit_requested(std::nullopt);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* entry = static_cast<WindowEntry*>(data);
  log::debug(kTarget, "window {} loaded {}", entry->label, webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "");
}

// Navigation stays on our own origin; links elsewhere go to the opener within its scope.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Other decisions, such as those on responses, are left to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(nav);
  const char* raw = webkit_uri_request_get_uri(request);
  const std::string uri = raw ? raw : "";
  // Applies to navigation within the view only. A request for a new window is refused even for our
  // own pages and can at most go to the opener.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_trusted_uri(uri) || uri == "about:blank")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // The user gesture is required so that a script cannot open external programs by itself.
  if (context().policy->opener_allows(uri) && webkit_navigation_action_is_user_gesture(nav)) {
    if (auto r = host().opener->open_url(uri); !r) log::warn(kTarget, "open external link failed: {}", r.error());
  } else {
    log::warn(kTarget, "refused navigation to {}", uri);
  }
  return TRUE;
}

// Returning no view means that a page cannot open windows by script; they come from create_window
// alone.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Files dragged over a window reach its page as "over", "drop" and "leave" with the pointer position
// (logical pixels) and, on "drop", the local paths. The web view's own handling of the drag goes on.
constexpr const char* kDragDropEvent = "lumetra://drag-drop";

// Position of the latest drag over a window, and whether the button has been released.
// on_drag_data_received needs both, as it reports the drop at the place stored here.
struct DropState {
  bool dropping = false;
  int x = 0;
  int y = 0;
};
std::map<const WindowEntry*, DropState> g_drops;

// The event goes to the window under the pointer alone, and only if its page listens for it.
void send_drag(const WindowEntry* entry, const char* type, int x, int y, Json paths = Json::array()) {
  deliver_event(entry->label, kDragDropEvent, Json{{"label", entry->label}, {"type", type}, {"position", Json{{"x", x}, {"y", y}}}, {"paths", std::move(paths)}});
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  // Also clears dropping, so a new drag does not inherit the state of an earlier drop.
  g_drops[entry] = DropState{false, x, y};
  send_drag(entry, "over", x, y);
  return FALSE;
}

void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  // GTK leaves right before a drop; the drop itself follows with its paths.
  auto it = g_drops.find(entry);
  if (it != g_drops.end() && it->second.dropping) return;
  // Reports the last known position, or 0, 0 if no motion was recorded for this window.
  send_drag(entry, "leave", it != g_drops.end() ? it->second.x : 0, it != g_drops.end() ? it->second.y : 0);
}

// The paths are not known yet: this only marks the drop, and on_drag_data_received sends the event
// once the data arrives.
gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  g_drops[entry] = DropState{true, x, y};
  return FALSE;
}

void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint, guint, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  auto it = g_drops.find(entry);
  // Drag data can also be requested while the pointer is still moving. Data that does not belong
  // to a drop is ignored here.
  if (it == g_drops.end() || !it->second.dropping) return;
  // Copied before the erase, which destroys the stored state. Erasing it makes further data for
  // the same drop be ignored, so the page gets one "drop" event.
  const DropState state = it->second;
  g_drops.erase(it);
  Json paths = Json::array();
  // A drag that carries no URIs, such as selected text, still sends "drop", with an empty list of
  // paths.
  if (gchar** uris = gtk_selection_data_get_uris(selection)) {
    for (gchar** uri = uris; *uri; ++uri) {
      // Only local files: other addresses have no path to hand to the page.
      if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
        file_scope().add_file(path);  // dropped by the member: the page may show and upload it
        paths.push_back(std::string(path));
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  send_drag(entry, "drop", state.x, state.y, std::move(paths));
}

// The map is keyed by address, and a later window could be allocated at the same one and pick up
// stale state.
void forget_drops(const WindowEntry* entry) { g_drops.erase(entry); }

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  log::error(kTarget, "web process of window {} ended (reason {})", static_cast<WindowEntry*>(data)->label,
             static_cast<int>(reason));
}
}  // namespace

WebKitWebContext* web_context() { return g_context; }

// Has to run once before the first create_window, which builds its views on g_context.
void init_web_context() {
  const auto& id = distribution::profile().identifier;
  const auto base = config::platform_data_dir().value_or(config::resolve_home_dir() / ".local" / "share") / id / "webview";
  const char* cache_home = std::getenv("XDG_CACHE_HOME");
  // An empty XDG_CACHE_HOME counts as unset. With the identifier "x" and a home of /home/u, the
  // cache goes to /home/u/.cache/x/webview.
  const auto cache = (cache_home && *cache_home ? std::filesystem::path(cache_home)
                                                 : config::resolve_home_dir() / ".cache") / id / "webview";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                                                   "base-cache-directory", cache.c_str(), nullptr);
  g_context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
  g_object_unref(data);
  webkit_web_context_set_cache_model(g_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_schemes(g_context);
}

std::map<std::string, WindowEntry*>& registry() { return g_windows; }

WindowEntry* find_window(const std::string& label) {
  auto it = g_windows.find(label);
  return it == g_windows.end() ? nullptr : it->second;
}

std::expected<void, std::string> create_window(const WindowOptions& o) {
  // The checks come before anything is allocated, so a refused window leaves nothing behind.
  // Labels have to be unique because they are the keys of g_windows.
  if (o.label.empty()) return std::unexpected("a window needs a label");
  if (find_window(o.label)) return std::unexpected("a window with label `" + o.label + "` already exists");
  const std::string url = resolve_url(o.url);
  if (!is_trusted_uri(url)) return std::unexpected("refused to open a window on " + url);

  // Owned by the window from the moment "destroy" is connected below; on_destroy deletes it.
  auto* entry = new WindowEntry{o.label};
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  entry->window = GTK_WINDOW(win);
  gtk_window_set_title(entry->window, o.title.c_str());
  gtk_window_set_default_size(entry->window, static_cast<int>(o.width), static_cast<int>(o.height));
  gtk_window_set_resizable(entry->window, o.resizable);
  // One bound may be given alone: a minimum width of 800 without a height gives 800 by 0, which
  // leaves the height free.
  if (o.min_width || o.min_height) {
    GdkGeometry g{};
    g.min_width = static_cast<int>(o.min_width.value_or(0));
    g.min_height = static_cast<int>(o.min_height.value_or(0));
    gtk_window_set_geometry_hints(entry->window, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  if (o.center) gtk_window_set_position(entry->window, GTK_WIN_POS_CENTER);
  gtk_window_set_role(entry->window, o.label.c_str());

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // Only our own pages load here; the player window starts its video with sound as it opens.
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  // Every window shows our own origin, so a new one joins the main window's web process: no process
  // start, and its scripts compile from that process's code cache. It keeps its own content manager
  // (the bridge tells windows apart by it), settings and policies.
  // The settings come with the view: a page that joins a running web process cannot change its
  // drawing mode afterwards.
  static const bool gpu = platform::gpu_render_node_present();
  WebKitSettings* settings = webkit_settings_new();
  if (!gpu) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings, run_options().development);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Looked up before this window is registered, so the main window itself takes the second branch,
  // as does a window opened while there is no main window. A related view takes its web context
  // from the view it joins, which is why the first branch does not name one.
  const WindowEntry* main = find_window("main");
  GtkWidget* view = GTK_WIDGET(main ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", main->view, "user-content-manager",
                                                   manager, "website-policies", policies, "settings", settings, nullptr)
                                    : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", g_context, "user-content-manager",
                                                   manager, "website-policies", policies, "settings", settings,
                                                   "is-controlled-by-automation", run_options().automation ? TRUE : FALSE,
                                                   nullptr));
  entry->view = WEBKIT_WEB_VIEW(view);
  // The bridge is attached before the page is loaded, so its scripts find it from the start.
  attach_bridge(entry, manager);
  // The view holds its own references to these three, so the local ones are dropped.
  g_object_unref(manager);
  g_object_unref(policies);
  g_object_unref(settings);

  auto allow = service_allowlist();
  if (!allow.empty()) {
    // WebKit expects an array of C strings that ends in a null pointer. The strings belong to
    // allow, which has to outlive the call.
    std::vector<const char*> patterns;
    for (const auto& a : allow) patterns.push_back(a.c_str());
    patterns.push_back(nullptr);
    webkit_web_view_set_cors_allowlist(entry->view, patterns.data());
  }

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), entry);
  g_signal_connect(view, "create", G_CALLBACK(on_create), entry);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), entry);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), entry);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), entry);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), entry);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), entry);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), entry);
  g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), entry);
  g_signal_connect(win, "destroy", G_CALLBACK(on_destroy), entry);

  gtk_container_add(GTK_CONTAINER(win), view);
  gtk_widget_show(view);
  // Registered before the load starts, so that code looking the window up by label on behalf of
  // its page finds it.
  g_windows[o.label] = entry;
  webkit_web_view_load_uri(entry->view, url.c_str());
  // A hidden window loads its page all the same; focus has an effect only on a visible one.
  if (o.visible) {
    gtk_widget_show(win);
    if (o.focus) gtk_window_present(entry->window);
  }
  return {};
}

void destroy_all_windows() {
  // Works on a copy of the list, because destroying a window runs on_destroy, which erases it from
  // g_windows and would invalidate an iterator into the map.
  std::vector<WindowEntry*> all;
  for (auto& [_, e] : g_windows) all.push_back(e);
  for (auto* e : all) {
    e->allow_destroy = true;
    gtk_widget_destroy(GTK_WIDGET(e->window));
  }
}

// An id is handed out even if the label is unknown. Nothing is stored then, and removing that id
// later does nothing.
int add_listener(const std::string& label, const std::string& event) {
  auto* e = find_window(label);
  const int id = g_next_listener++;
  if (e) e->listeners[event].insert(id);
  return id;
}

void remove_listener(const std::string& label, const std::string& event, int id) {
  if (auto* e = find_window(label)) {
    auto it = e->listeners.find(event);
    if (it != e->listeners.end()) {
      it->second.erase(id);
      // Empty sets are removed because deliver_event only tests whether the event has an entry;
      // one left behind would keep scripts running for nobody.
      if (it->second.empty()) e->listeners.erase(it);
    }
  }
}

// Sends an event to the page of one window, or of every window if no label is given, skipping
// those without a listener for it. It calls WebKit directly, so it has to run on the main thread.
void deliver_event(const std::optional<std::string>& label, const std::string& event, const Json& payload) {
  // JSON text serves as the JavaScript arguments, which takes care of quoting: event "a" with
  // payload {"x":1} ends in __lumetra_event("a",{"x":1}). The test in front makes a page that has
  // not defined the function yet ignore the event without an error.
  const std::string script =
      "window.__lumetra_event && window.__lumetra_event(" + util::dump_compact(Json(event)) + "," + util::dump_compact(payload) + ")";
  for (auto& [l, e] : g_windows) {
    if (label && *label != l) continue;
    if (!e->listeners.contains(event)) continue;
    webkit_web_view_evaluate_javascript(e->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

}  // namespace lumetra::platform::gtk
