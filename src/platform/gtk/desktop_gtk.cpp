// The GTK implementations of the desktop and host interfaces. Each call hops to the main thread.
#include <libayatana-appindicator/app-indicator.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "app.h"
#include "config.h"
#include "distribution.h"
#include "log.h"
#include "gtk_host.h"
#include "platform/file_scope.h"
#include "platform/headless/headless_host.h"
#include "tray.h"

namespace lumetra::platform::gtk {

namespace {
constexpr std::string_view kTrayTarget = "lumetra_lib::tray";
constexpr int kDockIconSize = 256;

RunOptions g_options;
// Empty until set_context runs; context() dereferences it without a check.
std::optional<manifest::AppContext> g_context;
// Written by exit_process and read by the run loop after gtk_main has returned.
int g_exit_code = 0;
// Set once an exit has been accepted; later exit requests then return at once.
bool g_exiting = false;

std::string no_window(const std::string& label) { return "window not found: " + label; }

// Looks the window up and runs f in one job on the main thread, so the entry cannot be removed
// between the two. Capturing by reference works because the caller waits for the result. Success
// means that the window was found, not that the window manager carried out the request.
template <class F>
OpResult with_window(const std::string& label, F f) {
  return call_on_main([&]() -> OpResult {
    WindowEntry* e = find_window(label);
    if (!e) return std::unexpected(no_window(label));
    f(e);
    return {};
  });
}

// The reading counterpart of with_window: f's value is returned, or the same error for an unknown
// label. T has to be named by the caller because it cannot be deduced from f.
template <class T, class F>
std::expected<T, std::string> read_window(const std::string& label, F f) {
  return call_on_main([&]() -> std::expected<T, std::string> {
    WindowEntry* e = find_window(label);
    if (!e) return std::unexpected(no_window(label));
    return f(e);
  });
}

// Tries the window's own monitor, then the primary one, then the first in the list. A window that
// is not realized has no GdkWindow, and a display need not name a primary monitor, so each step
// can come up empty. Null is returned only when all of them do.
GdkMonitor* monitor_of(WindowEntry* e, bool primary) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* m = nullptr;
  if (!primary) {
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(e->window));
    if (gw) m = gdk_display_get_monitor_at_window(display, gw);
  }
  if (!m) m = gdk_display_get_primary_monitor(display);
  if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  return m;
}

class GtkWindows final : public Windows {
 public:
  std::vector<std::string> labels() override {
    return call_on_main([] {
      std::vector<std::string> out;
      for (const auto& [l, _] : registry()) out.push_back(l);
      return out;
    });
  }
  bool exists(const std::string& label) override { return call_on_main([&] { return find_window(label) != nullptr; }); }
  OpResult create(const WindowOptions& o) override { return call_on_main([&] { return create_window(o); }); }
  OpResult show(const std::string& l) override {
    return with_window(l, [](WindowEntry* e) {
      gtk_widget_show(GTK_WIDGET(e->window));
    });
  }
  OpResult hide(const std::string& l) override { return with_window(l, [](WindowEntry* e) { gtk_widget_hide(GTK_WIDGET(e->window)); }); }
  OpResult set_focus(const std::string& l) override {
    return with_window(l, [](WindowEntry* e) { gtk_window_present(e->window); });
  }
  OpResult unminimize(const std::string& l) override {
    return with_window(l, [](WindowEntry* e) { gtk_window_deiconify(e->window); });
  }
  OpResult minimize(const std::string& l) override {
    return with_window(l, [](WindowEntry* e) { gtk_window_iconify(e->window); });
  }
  OpResult toggle_maximize(const std::string& l) override {
    return with_window(l, [](WindowEntry* e) {
      if (gtk_window_is_maximized(e->window)) gtk_window_unmaximize(e->window);
      else gtk_window_maximize(e->window);
    });
  }
  OpResult center(const std::string& l) override {
    return with_window(l, [](WindowEntry* e) {
      // Without a monitor the window stays where it is and the call still succeeds.
      GdkMonitor* m = monitor_of(e, false);
      if (!m) return;
      GdkRectangle area;
      gdk_monitor_get_workarea(m, &area);
      int w = 0, h = 0;
      gtk_window_get_size(e->window, &w, &h);
      // The work area leaves out panels and may not start at zero. An 800x600 window in a
      // 1920x1053 area at (0, 27) goes to x = 560 and y = 27 + 226 = 253.
      gtk_window_move(e->window, area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
    });
  }
  // Acts like the window's close button: a delete-event handler can still refuse it, unlike
  // destroy() below.
  OpResult close(const std::string& l) override { return with_window(l, [](WindowEntry* e) { gtk_window_close(e->window); }); }
  OpResult destroy(const std::string& l) override {
    return with_window(l, [](WindowEntry* e) {
      // gtk_widget_destroy emits its signals before it returns, so the flag has to be set first.
      e->allow_destroy = true;
      gtk_widget_destroy(GTK_WIDGET(e->window));
    });
  }
  OpResult set_always_on_top(const std::string& l, bool v) override {
    return with_window(l, [v](WindowEntry* e) { gtk_window_set_keep_above(e->window, v); });
  }
  OpResult set_title(const std::string& l, const std::string& t) override {
    return with_window(l, [&t](WindowEntry* e) { gtk_window_set_title(e->window, t.c_str()); });
  }
  std::expected<std::string, std::string> title(const std::string& l) override {
    return read_window<std::string>(l, [](WindowEntry* e) {
      const char* t = gtk_window_get_title(e->window);
      return std::string(t ? t : "");
    });
  }
  OpResult set_min_size(const std::string& l, std::optional<LogicalSize> s) override {
    return with_window(l, [&s](WindowEntry* e) {
      GdkGeometry g{};
      g.min_width = s ? static_cast<int>(s->width) : 0;
      g.min_height = s ? static_cast<int>(s->height) : 0;
      // An empty hint mask drops an earlier minimum size; a zero-sized minimum in the geometry
      // alone would not be read.
      gtk_window_set_geometry_hints(e->window, nullptr, &g, s ? GDK_HINT_MIN_SIZE : GdkWindowHints(0));
    });
  }
  OpResult set_size(const std::string& l, LogicalSize s) override {
    return with_window(l, [&s](WindowEntry* e) {
      // GTK refuses sizes below one, and the cast cuts fractions: 0.5 becomes 0 and is raised to
      // 1.
      gtk_window_resize(e->window, std::max(1, static_cast<int>(s.width)), std::max(1, static_cast<int>(s.height)));
    });
  }
  std::expected<LogicalSize, std::string> inner_size(const std::string& l) override {
    return read_window<LogicalSize>(l, [](WindowEntry* e) {
      int w = 0, h = 0;
      gtk_window_get_size(e->window, &w, &h);
      return LogicalSize{static_cast<double>(w), static_cast<double>(h)};
    });
  }
  std::expected<bool, std::string> is_visible(const std::string& l) override {
    return read_window<bool>(l, [](WindowEntry* e) -> bool { return gtk_widget_get_visible(GTK_WIDGET(e->window)); });
  }
  std::expected<bool, std::string> is_minimized(const std::string& l) override {
    // GTK 3 has no getter for this on GtkWindow, so the GDK state is read. A window that is not
    // realized counts as not minimized.
    return read_window<bool>(l, [](WindowEntry* e) -> bool {
      GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(e->window));
      return gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED);
    });
  }
  // Not built on read_window because it has a second way to fail, a display without monitors. The
  // label must name a window even when the primary monitor is asked for.
  std::expected<MonitorInfo, std::string> monitor(const std::string& l, bool primary) override {
    return call_on_main([&]() -> std::expected<MonitorInfo, std::string> {
      WindowEntry* e = find_window(l);
      if (!e) return std::unexpected(no_window(l));
      GdkMonitor* m = monitor_of(e, primary);
      if (!m) return std::unexpected(std::string("no monitor"));
      GdkRectangle g, a;
      gdk_monitor_get_geometry(m, &g);
      gdk_monitor_get_workarea(m, &a);
      const char* model = gdk_monitor_get_model(m);
      // GDK measures in application pixels, so a 3840x2160 monitor at scale 2 is reported as
      // 1920x1080 with the scale beside it.
      return MonitorInfo{model ? model : "", {double(g.width), double(g.height)}, a.x, a.y,
                         {double(a.width), double(a.height)}, double(gdk_monitor_get_scale_factor(m))};
    });
  }
  // GTK 3 has one theme preference for the whole process.
  OpResult set_theme(const std::string& l, std::optional<Theme> t) override {
    return with_window(l, [&t](WindowEntry*) {
      // Read once, before the first g_object_set below. Taken later, it would return this
      // program's own choice, and passing no theme could not restore the setting found at the
      // start.
      static const bool system_dark = [] {
        gboolean dark = FALSE;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
        return dark == TRUE;
      }();
      const bool dark = t ? *t == Theme::Dark : system_dark;
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
    });
  }
};

// ---- tray: a StatusNotifier item through ayatana when a tray host listens, else an XEmbed icon.
struct TrayEntry {
  // Either indicator or status_icon is set, depending on whether a tray watcher was there when the
  // entry was made.
  AppIndicator* indicator = nullptr;
  GtkStatusIcon* status_icon = nullptr;
  // Holds the reference build_menu took; set_menu releases it when it puts another menu in place.
  GtkWidget* menu = nullptr;
};
// Used on the main thread only, so it has no lock: the tray methods hop there and the click
// handlers are GTK callbacks.
std::map<std::string, TrayEntry> g_trays;

// Returns a menu the caller owns. An item with an empty id becomes a separator and its text is
// ignored; any other id is passed to the tray's event handler when the item is chosen.
GtkWidget* build_menu(const std::vector<TrayMenuItem>& items) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : items) {
    GtkWidget* w = item.id.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.text.c_str());
    if (!item.id.empty()) {
      // The id is copied because the items may be gone when the menu is used; the copy is freed
      // together with the signal connection.
      g_signal_connect_data(w, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer id) {
                              tray::handle_tray_menu_event(static_cast<const char*>(id));
                            }),
                            g_strdup(item.id.c_str()), [](gpointer p, GClosure*) { g_free(p); }, GConnectFlags(0));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
  }
  // Menu items start hidden. For a GtkMenu this call shows the items and does not pop the menu up.
  gtk_widget_show_all(menu);
  // A new menu has a floating reference, which the first container would take over. Sinking it
  // here gives the caller a reference of its own, whichever kind of tray uses the menu.
  g_object_ref_sink(menu);
  return menu;
}

// ayatana's own fallback crashes when no tray host is there, so it is used only with one.
bool status_notifier_host_present() {
  // Without a session bus, or without a reply within the 2000 ms below, the answer is no and the
  // caller falls back to the status icon.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  // The question is whether the watcher's bus name has an owner. Asking the bus itself, rather
  // than the watcher, does not start the service.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  // Drops only this reference; the session connection is shared within the process.
  g_object_unref(bus);
  return owned == TRUE;
}

// Finds the menu by tray id at each click instead of keeping a pointer, because set_menu replaces
// the menu and releases the old one.
void popup_status_menu(GtkStatusIcon*, gpointer id) {
  auto it = g_trays.find(static_cast<const char*>(id));
  if (it != g_trays.end() && it->second.menu) gtk_menu_popup_at_pointer(GTK_MENU(it->second.menu), nullptr);
}

class GtkTray final : public Tray {
 public:
  // Makes the menu, then the icon by one of two ways, and records both under the id. The whole
  // body runs as one main-thread job, which includes the blocking question to the bus. The unnamed
  // flag has no effect here.
  OpResult create(const std::string& id, const std::vector<TrayMenuItem>& menu, const std::string& icon_png,
                  bool) override {
    return call_on_main([&]() -> OpResult {
      TrayEntry entry;
      entry.menu = build_menu(menu);
      // GtkStatusIcon is deprecated in GTK 3, but it is what draws the fallback icon.
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      if (status_notifier_host_present()) {
        std::string icon_name = "application-x-executable";
        std::string theme_dir;
        if (!icon_png.empty()) {
          const char* runtime = std::getenv("XDG_RUNTIME_DIR");
          // An indicator takes an icon name and a search folder, not picture bytes, so the PNG has
          // to be a file. The process id in the folder name keeps two running copies from
          // overwriting each other's picture. An empty XDG_RUNTIME_DIR is treated like an unset
          // one.
          std::filesystem::path dir = (runtime && *runtime ? std::filesystem::path(runtime)
                                                           : std::filesystem::temp_directory_path()) /
                                      (distribution::profile().identifier + "-tray-" + std::to_string(getpid()));
          std::error_code ec;
          std::filesystem::create_directories(dir, ec);
          std::ofstream(dir / "lumetra-tray.png", std::ios::binary) << icon_png;
          theme_dir = dir.string();
          // The file's name without its extension, as icon lookup expects it.
          icon_name = "lumetra-tray";
        }
        // Without a picture there is no folder of our own, and the stock name is looked up in the
        // desktop's icon theme.
        entry.indicator = theme_dir.empty()
                              ? app_indicator_new(id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS)
                              : app_indicator_new_with_path(id.c_str(), icon_name.c_str(),
                                                            APP_INDICATOR_CATEGORY_APPLICATION_STATUS, theme_dir.c_str());
        if (!entry.indicator) return std::unexpected(std::string("the tray icon could not be created"));
        app_indicator_set_menu(entry.indicator, GTK_MENU(entry.menu));
        // A new indicator is passive, which keeps it hidden until this call.
        app_indicator_set_status(entry.indicator, APP_INDICATOR_STATUS_ACTIVE);
      } else {
        GdkPixbuf* pixbuf = nullptr;
        if (!icon_png.empty()) {
          GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
          // The close belongs to decoding: the loader learns only there that the data has ended,
          // so a truncated picture can pass the write and fail here.
          if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon_png.data()), icon_png.size(), nullptr) &&
              gdk_pixbuf_loader_close(loader, nullptr)) {
            pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
            // The loader owns the pixbuf and is released just below, so a reference is needed to
            // keep it.
            if (pixbuf) g_object_ref(pixbuf);
          }
          g_object_unref(loader);
        }
        // A missing or undecodable picture still gives a tray entry, with an empty icon.
        entry.status_icon = pixbuf ? gtk_status_icon_new_from_pixbuf(pixbuf) : gtk_status_icon_new();
        if (pixbuf) g_object_unref(pixbuf);
        // The two connections each get their own copy of the id, because each frees its copy when
        // it ends; a shared one would be freed twice.
        char* key = g_strdup(id.c_str());
        g_signal_connect_data(entry.status_icon, "activate", G_CALLBACK(popup_status_menu), key,
                              [](gpointer p, GClosure*) { g_free(p); }, GConnectFlags(0));
        // This signal also passes a button and a time, so a small adapter drops them before the
        // common handler is called.
        g_signal_connect_data(entry.status_icon, "popup-menu", G_CALLBACK(+[](GtkStatusIcon* icon, guint, guint, gpointer id) {
                                popup_status_menu(icon, id);
                              }),
                              g_strdup(id.c_str()), [](gpointer p, GClosure*) { g_free(p); }, GConnectFlags(0));
        gtk_status_icon_set_visible(entry.status_icon, TRUE);
      }
      G_GNUC_END_IGNORE_DEPRECATIONS
      g_trays[id] = entry;
      return {};
    });
  }
  bool exists(const std::string& id) override { return call_on_main([&] { return g_trays.contains(id); }); }
  OpResult set_menu(const std::string& id, const std::vector<TrayMenuItem>& menu) override {
    return call_on_main([&]() -> OpResult {
      auto it = g_trays.find(id);
      if (it == g_trays.end()) return std::unexpected("tray not found: " + id);
      GtkWidget* m = build_menu(menu);
      // The indicator gets the new menu before the old one is released. A status icon needs no
      // such step, since its click handler looks in g_trays.
      if (it->second.indicator) app_indicator_set_menu(it->second.indicator, GTK_MENU(m));
      if (it->second.menu) g_object_unref(it->second.menu);
      it->second.menu = m;
      return {};
    });
  }
};

// Linux has no Dock: the state is kept and logged; the icon becomes the windows' default icon.
class GtkDock final : public Dock {
 public:
  // Touches no GTK object, so unlike set_icon it does not hop to the main thread.
  OpResult set_visible(bool visible) override {
    visible_ = visible;
    log::debug(kTrayTarget, "Dock visible: {}", visible);
    return {};
  }
  OpResult set_activation_policy(ActivationPolicy p) override {
    log::debug(kTrayTarget, "activation policy: {}", p == ActivationPolicy::Regular ? "regular" : "accessory");
    return {};
  }
  // The result tells whether the PNG could be decoded. On a failure the previous default icon
  // stays.
  bool set_icon(const std::string& png) override {
    return call_on_main([&] {
      GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
      if (!loader) return false;
      bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
                gdk_pixbuf_loader_close(loader, nullptr);
      GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
      if (pixbuf) {
        // The picture is 512 px; the window keeps its icon decoded (1 MiB at that size), and no
        // task bar or switcher shows one larger than 256 px.
        const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
        const int side = std::max(w, h);
        // Scales the longer side to 256 and keeps the proportions: 512x384 becomes 256x192. A very
        // thin picture would round to zero, as in 1 * 256 / 512, so each side is at least 1. The
        // unscaled branch takes a reference so that the one release below fits both branches.
        GdkPixbuf* icon = side > kDockIconSize ? gdk_pixbuf_scale_simple(pixbuf, std::max(1, w * kDockIconSize / side),
                                                                         std::max(1, h * kDockIconSize / side), GDK_INTERP_HYPER)
                                               : GDK_PIXBUF(g_object_ref(pixbuf));
        // Scaling gives null when memory runs out, and the default icon is then left alone.
        if (icon) {
          gtk_window_set_default_icon(icon);
          g_object_unref(icon);
        }
      } else if (!ok) {
        gdk_pixbuf_loader_close(loader, nullptr);
      }
      g_object_unref(loader);
      // Compared with null only; the loader owned the pixbuf, so it must not be used after the
      // release above.
      return pixbuf != nullptr;
    });
  }

 private:
  bool visible_ = true;
};

class GtkProcess final : public Process {
 public:
  // Called from another thread, this returns before the exit has taken place.
  void exit(int code) override { exit_process(code); }
  void restart() override { restart_process(); }
};

class GtkMainThread final : public MainThread {
 public:
  bool post(std::function<void()> job) override { return run_on_main(std::move(job)); }
};

class GtkEvents final : public Events {
 public:
  void emit(const std::string& event, const Json& payload) override {
    // Captured by value because the job can run after the caller's arguments are gone; emit does
    // not wait for the delivery.
    run_on_main([event, payload] { deliver_event(std::nullopt, event, payload); });
  }
  void emit_to(const std::string& label, const std::string& event, const Json& payload) override {
    run_on_main([label, event, payload] { deliver_event(label, event, payload); });
  }
  bool listens(const std::string& label, const std::string& event) override {
    // Waits for the main thread, unlike the two emits, because the caller needs the answer. An
    // unknown window counts as not listening.
    return call_on_main([&] {
      WindowEntry* e = find_window(label);
      return e != nullptr && e->listeners.contains(event);
    });
  }
};

// A hidden main window is not used as a parent; dialogs then open on their own.
GtkWindow* parent_window() {
  WindowEntry* e = find_window("main");
  return e && gtk_widget_get_visible(GTK_WIDGET(e->window)) ? e->window : nullptr;
}

// An extension is given without its dot: "png" adds "*.png" and "*.PNG", but a mixed "*.Png" is
// not matched. An extension without letters, such as "001", adds one pattern.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      std::string pattern = "*." + ext;
      gtk_file_filter_add_pattern(filter, pattern.c_str());
      // GTK matches patterns case-sensitively; accept the upper-case spelling too.
      std::string upper = pattern;
      // The cast matters: toupper is undefined for negative values, which bytes beyond ASCII can
      // be when char is signed.
      for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (upper != pattern) gtk_file_filter_add_pattern(filter, upper.c_str());
    }
    // The chooser takes over the new filter's floating reference, so nothing is released here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Shows a native chooser and returns the chosen paths, or an empty list when the user cancels. It
// must run on the main thread. The dialog runs a nested main loop, so other main-thread jobs and
// events are still handled while it is open, and program state can differ when it returns.
std::vector<std::string> run_chooser(const OpenDialogOptions& o, GtkFileChooserAction action) {
  GtkFileChooserNative* native = gtk_file_chooser_native_new(o.title.empty() ? nullptr : o.title.c_str(), parent_window(),
                                                             action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  // GTK does not allow multiple selection in a save dialog, so the option is dropped there.
  gtk_file_chooser_set_select_multiple(chooser, o.multiple && action != GTK_FILE_CHOOSER_ACTION_SAVE);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (o.default_path) {
    std::error_code ec;
    if (std::filesystem::is_directory(*o.default_path, ec)) {
      gtk_file_chooser_set_current_folder(chooser, o.default_path->c_str());
    } else {
      // For a path that is not an existing folder, /a/b/clip.mp4 opens /a/b, and a save dialog
      // also proposes the name clip.mp4.
      const std::filesystem::path p(*o.default_path);
      if (p.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    }
  }
  add_filters(chooser, o.filters);
  std::vector<std::string> out;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* f = files; f; f = f->next) {
      out.emplace_back(static_cast<char*>(f->data));
      // The caller owns both the strings and the list, and g_slist_free releases only the list.
      g_free(f->data);
    }
    g_slist_free(files);
  }
  g_object_unref(native);
  return out;
}

class GtkDialogs final : public Dialogs {
 public:
  std::optional<std::string> pick_folder(const FolderDialogOptions& o) override {
    // The two flags are directory and multiple, in that order; an empty result from open_dialog
    // means a cancelled dialog.
    OpenDialogOptions d{o.title, o.default_path ? std::optional(o.default_path->string()) : std::nullopt, true, false, {}};
    auto r = call_on_main([&] { return open_dialog(d); });
    if (r.empty()) return std::nullopt;
    return r.front();
  }
  std::optional<std::string> pick_file(const FileDialogOptions& o) override {
    OpenDialogOptions d{o.title, o.default_path ? std::optional(o.default_path->string()) : std::nullopt, false, false,
                        o.filters};
    // open_dialog does not change threads itself, hence the hop. Going through it also adds the
    // picked file to the file scope.
    auto r = call_on_main([&] { return open_dialog(d); });
    if (r.empty()) return std::nullopt;
    return r.front();
  }
  bool message(const MessageDialogOptions& o) override { return call_on_main([&] { return message_dialog(o); }); }
};

class GtkOpener final : public Opener {
 public:
  std::expected<void, std::string> open_url(const std::string& url) override {
    return call_on_main([&]() -> std::expected<void, std::string> {
      GError* error = nullptr;
      if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        // The text is copied before the error that owns it is freed.
        std::string text = error ? error->message : "failed to open";
        if (error) g_error_free(error);
        return std::unexpected(text);
      }
      return {};
    });
  }
  // Turned into a file URI so that special characters are escaped: "/a/b c" ends in "/a/b%20c".
  // GLib allocated the URI, so it is freed here, after open_url has finished with it.
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    g_object_unref(file);
    auto r = open_url(uri);
    g_free(uri);
    return r;
  }
};

class SystemClipboard final : public Clipboard {
 public:
  std::expected<void, std::string> write_text(const std::string& text) override {
    call_on_main([&] {
      GtkClipboard* c = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
      gtk_clipboard_set_text(c, text.c_str(), static_cast<gint>(text.size()));
      // Asks a clipboard manager to take the text over; without that it is lost when this process
      // ends.
      gtk_clipboard_store(c);
      return 0;
    });
    return {};
  }
};
}  // namespace

RunOptions& run_options() { return g_options; }
const manifest::AppContext& context() { return *g_context; }
void set_context(manifest::AppContext c) { g_context = std::move(c); }

bool is_trusted_uri(std::string_view uri) {
  // The slash after the host is part of the test, because a bare prefix would also match a longer
  // host name such as localhostx.
  if (uri.starts_with("app://localhost/") || uri == "app://localhost") return true;
  if (g_options.development) {
    std::string_view dev = g_options.dev_url;
    if (dev.ends_with('/')) dev.remove_suffix(1);
    // The same care for the development address: one ending in port 80 is also a text prefix of
    // one ending in 8080, so the next character must start a path, query or fragment. The size
    // test keeps that index in range.
    if (uri == dev || (uri.starts_with(dev) && uri.size() > dev.size() && (uri[dev.size()] == '/' || uri[dev.size()] == '?' || uri[dev.size()] == '#'))) {
      return true;
    }
  }
  return false;
}

// Builds URI patterns that cover whole origins, from the environment alone; the list is empty when
// neither variable applies.
std::vector<std::string> service_allowlist() {
  std::vector<std::string> out;
  auto add = [&out](std::string base) {
    while (base.ends_with('/')) base.pop_back();
    if (auto scheme = base.find("://"); scheme != std::string::npos) {
      if (auto path = base.find('/', scheme + 3); path != std::string::npos) base.resize(path);
      out.push_back(base + "/*");
    }
  };
  if (const char* env = std::getenv("LUMETRA_API_BASE_URL"); env && *env) add(env);
  // Only the exact value "1" turns this on.
  if (const char* local = std::getenv("LUMETRA_LOCAL_DEV"); local && std::string_view(local) == "1") {
    add("http://127.0.0.1:8081");
    add("http://localhost:8081");
  }
  return out;
}

// Returns the picked paths, empty when cancelled, and must be called on the main thread. Scripted
// answers replace only the dialog: their files are added to the scope below in the same way.
std::vector<std::string> open_dialog(const OpenDialogOptions& o) {
  std::vector<std::string> out;
  if (platform::headless::dialog_answers_scripted()) {
    auto a = platform::headless::next_dialog_answer();
    // One string is one path, an array gives its string entries, and anything else counts as a
    // cancelled dialog.
    if (a && a->is_string()) out.push_back(a->get<std::string>());
    if (a && a->is_array())
      for (const auto& p : *a)
        if (p.is_string()) out.push_back(p.get<std::string>());
  } else {
    out = run_chooser(o, o.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
  }
  // The page may show and upload what the member picked; a picked folder opens nothing to it.
  if (!o.directory)
    for (const auto& p : out) file_scope().add_file(p);
  return out;
}

// Unlike open_dialog, this adds nothing to the file scope; add_file would ignore a path whose file
// does not exist yet.
std::optional<std::string> save_dialog(const OpenDialogOptions& o) {
  if (platform::headless::dialog_answers_scripted()) {
    auto a = platform::headless::next_dialog_answer();
    if (a && a->is_string()) return a->get<std::string>();
    return std::nullopt;
  }
  auto r = run_chooser(o, GTK_FILE_CHOOSER_ACTION_SAVE);
  if (r.empty()) return std::nullopt;
  return r.front();
}

// True only for the OK button. Cancel, Escape and closing the dialog all give false, as does a
// scripted answer that is missing or not a boolean.
bool message_dialog(const MessageDialogOptions& o) {
  if (platform::headless::dialog_answers_scripted()) {
    auto a = platform::headless::next_dialog_answer();
    return a && a->is_boolean() && a->get<bool>();
  }
  const GtkMessageType type = o.kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                              : o.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                               : GTK_MESSAGE_INFO;
  // The message goes through "%s" because this parameter is a printf format, and a percent sign in
  // the text would be read as a directive. No stock buttons are asked for, since the labels come
  // from the options.
  GtkWidget* dialog = gtk_message_dialog_new(parent_window(), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", o.message.c_str());
  if (!o.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), o.title.c_str());
  // Without a cancel label the dialog has the OK button alone.
  if (o.cancel_label) gtk_dialog_add_button(GTK_DIALOG(dialog), o.cancel_label->c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), o.ok_label.value_or("OK").c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return response == GTK_RESPONSE_OK;
}

// Ends the program by way of the main loop. From another thread the request is posted and this
// returns at once; on the main thread the application is asked first, then the windows are
// destroyed and the loop is told to stop.
void exit_process(int code) {
  if (!on_main_thread()) {
    run_on_main([code] { exit_process(code); });
    return;
  }
  if (g_exiting) return;
  // A refusal leaves g_exiting unset, so a later request is asked again.
  if (!app::handle_exit_requested(code)) return;
  // Set before the windows go, so that an exit request raised while they are destroyed does not
  // start a second round.
  g_exiting = true;
  g_exit_code = code;
  // Web views go first so their web processes end with us.
  destroy_all_windows();
  // With a loop running, gtk_main returns and the run loop hands back g_exit_code.
  if (gtk_main_level() > 0) {
    gtk_main_quit();
  } else {
    // With no loop to return to, the process ends here. _Exit runs no destructors and need not
    // flush streams, so the log and stdio are flushed first.
    log::flush();
    std::fflush(nullptr);
    std::_Exit(code);
  }
}

// Starts a second copy of the program with the same arguments, then exits this one. Both processes
// exist for a moment, because the old one leaves only after the new one has been spawned.
void restart_process() {
  if (!on_main_thread()) {
    run_on_main([] { restart_process(); });
    return;
  }
  std::vector<char*> argv;
  std::string self = "/proc/self/exe";
  std::error_code ec;
  auto exe = std::filesystem::read_symlink(self, ec);
  // Prefers the real path of the executable, then the name the program was started with, and last
  // the /proc link itself.
  std::string program = ec ? (g_options.argv.empty() ? self : g_options.argv[0]) : exe.string();
  argv.push_back(program.data());
  // Starts at 1 because program takes the place of the first argument. The array holds plain
  // pointers into program and g_options, so both must stay unchanged until the spawn.
  for (std::size_t i = 1; i < g_options.argv.size(); ++i) argv.push_back(g_options.argv[i].data());
  argv.push_back(nullptr);
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
    log::error("lumetra_lib", "restart failed: {}", error ? error->message : "spawn");
    if (error) g_error_free(error);
    // When the spawn fails, this process keeps running.
    return;
  }
  exit_process(0);
}

// Still 0 until an exit has been accepted.
int loop_exit_code() { return g_exit_code; }
bool exiting() { return g_exiting; }

// The implementations are static objects, so the returned pointers stay valid while the program
// runs and repeated calls give the same ones. The receiver must not delete them.
Desktop make_desktop() {
  static GtkWindows windows;
  static GtkTray tray;
  static GtkDock dock;
  static GtkProcess process;
  static GtkMainThread main_thread;
  return Desktop{&windows, &tray, &dock, &process, &main_thread};
}

// The same lifetime holds here: one static object for each interface, shared by all callers.
Host make_host() {
  static GtkDialogs dialogs;
  static GtkOpener opener;
  static SystemClipboard clipboard;
  static GtkEvents events;
  return Host{&dialogs, &opener, &clipboard, &events};
}

}  // namespace lumetra::platform::gtk
