/*
 * Implements the desktop interfaces on three in-process containers under one mutex: a window map,
 * a tray map and a list of records. A window change looks up the label, edits the map entry and
 * appends its record while holding the lock, so the records stand in the order of the changes;
 * reads leave no record. Dock and process calls have no state here beyond their record.
 * make_desktop hands out the objects, and the free functions at the end let a caller inspect or
 * reset what those objects did.
 */
#include "platform/headless/headless_desktop.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "log.h"

namespace lumetra::platform::headless {

namespace {

// Guards the three containers below. It is not recursive: code that already holds it must call
// record_locked, since record would lock it again.
std::mutex g_mutex;
std::vector<Record> g_records;
std::map<std::string, HeadlessWindow> g_windows;
std::map<std::string, std::vector<TrayMenuItem>> g_trays;

// The caller must hold g_mutex, which also keeps lines written here by several threads from
// mixing. The variable is read on each call, and the file is opened for append and closed again,
// so the line has left the stream buffer before HeadlessProcess::exit ends the process.
void record_locked(std::string kind, Json detail) {
  if (const char* file = std::getenv("LUMETRA_HEADLESS_RECORD"); file && *file) {
    std::ofstream out(file, std::ios::app);
    out << util::dump_compact(Json{{"kind", kind}, {"detail", detail}}) << '\n';
  }
  // Must come after the file output: it moves kind and detail away, and the JSON line still needs
  // both.
  g_records.push_back(Record{std::move(kind), std::move(detail)});
}

void record(std::string kind, Json detail) {
  std::lock_guard lock(g_mutex);
  record_locked(std::move(kind), std::move(detail));
}

std::string no_window(const std::string& label) { return "window not found: " + label; }

// An item with an empty id becomes the bare string "separator" and its text is dropped. A
// separator followed by an item with id "quit" and text "Quit" gives ["separator",
// {"id":"quit","text":"Quit"}].
Json menu_json(const std::vector<TrayMenuItem>& menu) {
  Json items = Json::array();
  for (const auto& m : menu) items.push_back(m.id.empty() ? Json("separator") : Json{{"id", m.id}, {"text", m.text}});
  return items;
}

class HeadlessWindows final : public Windows {
 public:
  std::vector<std::string> labels() override {
    std::lock_guard lock(g_mutex);
    std::vector<std::string> out;
    // The map is ordered by key, so labels come out sorted, not in order of creation.
    for (const auto& [label, _] : g_windows) out.push_back(label);
    return out;
  }
  bool exists(const std::string& label) override {
    std::lock_guard lock(g_mutex);
    return g_windows.contains(label);
  }
  OpResult create(const WindowOptions& o) override {
    std::lock_guard lock(g_mutex);
    if (g_windows.contains(o.label)) return std::unexpected("a window with label `" + o.label + "` already exists");
    // Only the visibility is taken over from the options; the other two flags start false and no
    // theme is set. The options are stored as well, because title, size and minimum size are read
    // and changed there.
    g_windows[o.label] = HeadlessWindow{o, o.visible, false, false, std::nullopt};
    record_locked("window", {{"op", "create"}, {"label", o.label}, {"url", o.url}});
    return {};
  }
  OpResult show(const std::string& l) override { return change(l, "show", [](HeadlessWindow& w) { w.visible = true; }); }
  OpResult hide(const std::string& l) override { return change(l, "hide", [](HeadlessWindow& w) { w.visible = false; }); }
  // The empty action leaves just the label check and the record; no focus state is kept.
  OpResult set_focus(const std::string& l) override { return change(l, "set_focus", [](HeadlessWindow&) {}); }
  OpResult unminimize(const std::string& l) override {
    return change(l, "unminimize", [](HeadlessWindow& w) { w.minimized = false; });
  }
  OpResult minimize(const std::string& l) override {
    return change(l, "minimize", [](HeadlessWindow& w) { w.minimized = true; });
  }
  // No maximized state is kept, so two calls in a row leave two identical records.
  OpResult toggle_maximize(const std::string& l) override { return change(l, "toggle_maximize", [](HeadlessWindow&) {}); }
  OpResult center(const std::string& l) override { return change(l, "center", [](HeadlessWindow&) {}); }
  // Goes straight to destroy, so the record reads "destroy" and nothing tells a close from a
  // destroy.
  OpResult close(const std::string& l) override { return destroy(l); }
  OpResult destroy(const std::string& label) override {
    std::lock_guard lock(g_mutex);
    // erase returns the number of entries removed; 0 means the label is unknown, and the call
    // fails without a record.
    if (g_windows.erase(label) == 0) return std::unexpected(no_window(label));
    record_locked("window", {{"op", "destroy"}, {"label", label}});
    return {};
  }
  OpResult set_always_on_top(const std::string& l, bool v) override {
    // The value is carried by the op name, as change records no arguments.
    return change(l, v ? "always_on_top" : "not_always_on_top", [v](HeadlessWindow& w) { w.always_on_top = v; });
  }
  OpResult set_title(const std::string& l, const std::string& t) override {
    // The new title is not in the record; read it back through title or window_state. Capturing by
    // reference is fine because change runs the action before it returns.
    return change(l, "set_title", [&t](HeadlessWindow& w) { w.options.title = t; });
  }
  std::expected<std::string, std::string> title(const std::string& label) override {
    std::lock_guard lock(g_mutex);
    auto it = g_windows.find(label);
    if (it == g_windows.end()) return std::unexpected(no_window(label));
    return it->second.options.title;
  }
  OpResult set_min_size(const std::string& l, std::optional<LogicalSize> s) override {
    // An empty size clears both limits. The current width and height stay as they are, even when
    // they are below the new minimum.
    return change(l, "set_min_size", [&s](HeadlessWindow& w) {
      w.options.min_width = s ? std::optional(s->width) : std::nullopt;
      w.options.min_height = s ? std::optional(s->height) : std::nullopt;
    });
  }
  OpResult set_size(const std::string& l, LogicalSize s) override {
    return change(l, "set_size", [&s](HeadlessWindow& w) {
      w.options.width = s.width;
      w.options.height = s.height;
    });
  }
  std::expected<LogicalSize, std::string> inner_size(const std::string& label) override {
    std::lock_guard lock(g_mutex);
    auto it = g_windows.find(label);
    if (it == g_windows.end()) return std::unexpected(no_window(label));
    // Reports the size stored in the options, which is the one given to create until set_size
    // replaces it.
    return LogicalSize{it->second.options.width, it->second.options.height};
  }
  std::expected<bool, std::string> is_visible(const std::string& label) override {
    std::lock_guard lock(g_mutex);
    auto it = g_windows.find(label);
    if (it == g_windows.end()) return std::unexpected(no_window(label));
    return it->second.visible;
  }
  std::expected<bool, std::string> is_minimized(const std::string& label) override {
    std::lock_guard lock(g_mutex);
    auto it = g_windows.find(label);
    if (it == g_windows.end()) return std::unexpected(no_window(label));
    return it->second.minimized;
  }
  std::expected<MonitorInfo, std::string> monitor(const std::string&, bool) override {
    // Both arguments are ignored, so an unknown label gets the same fixed 1920 by 1080 answer
    // instead of an error.
    return MonitorInfo{"headless", {1920, 1080}, 0, 0, {1920, 1080}, 1};
  }
  OpResult set_theme(const std::string& l, std::optional<Theme> t) override {
    return change(l, "set_theme", [&t](HeadlessWindow& w) { w.theme = t; });
  }

 private:
  // Common path of the window setters: finds the entry, runs f on it and records op, all under one
  // lock. f must not call back into this class or into record, as the mutex is already held. An
  // unknown label returns the error before f runs, so a failed call changes and records nothing.
  template <class F>
  OpResult change(const std::string& label, const char* op, F f) {
    std::lock_guard lock(g_mutex);
    auto it = g_windows.find(label);
    if (it == g_windows.end()) return std::unexpected(no_window(label));
    f(it->second);
    record_locked("window", {{"op", op}, {"label", label}});
    return {};
  }
};

class HeadlessTray final : public Tray {
 public:
  OpResult create(const std::string& id, const std::vector<TrayMenuItem>& menu, const std::string& icon_png,
                  bool template_icon) override {
    std::lock_guard lock(g_mutex);
    // Creating a tray under an existing id replaces its menu, whereas creating a window under a
    // taken label fails.
    g_trays[id] = menu;
    // The icon bytes are reduced to a flag saying whether there were any.
    record_locked("tray", {{"op", "create"}, {"id", id}, {"menu", menu_json(menu)}, {"icon", !icon_png.empty()},
                           {"template", template_icon}});
    return {};
  }
  bool exists(const std::string& id) override {
    std::lock_guard lock(g_mutex);
    return g_trays.contains(id);
  }
  OpResult set_menu(const std::string& id, const std::vector<TrayMenuItem>& menu) override {
    std::lock_guard lock(g_mutex);
    auto it = g_trays.find(id);
    // Unlike create, this does not add an entry: the id must have been created before.
    if (it == g_trays.end()) return std::unexpected("tray not found: " + id);
    it->second = menu;
    record_locked("tray", {{"op", "set_menu"}, {"id", id}, {"menu", menu_json(menu)}});
    return {};
  }
};

class HeadlessDock final : public Dock {
 public:
  OpResult set_visible(bool visible) override {
    record("dock", {{"op", "visible"}, {"value", visible}});
    return {};
  }
  OpResult set_activation_policy(ActivationPolicy p) override {
    record("dock", {{"op", "policy"}, {"value", p == ActivationPolicy::Regular ? "regular" : "accessory"}});
    return {};
  }
  bool set_icon(const std::string& png) override {
    // Accepts data that starts with the eight-byte PNG signature and has at least one byte after
    // it; nothing further is decoded. Refused data returns false and leaves no record.
    const bool ok = png.size() > 8 && png.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
    if (ok) record("dock", {{"op", "icon"}});
    return ok;
  }
};

class HeadlessProcess final : public Process {
 public:
  void exit(int code) override {
    record("process", {{"op", "exit"}, {"code", code}});
    // _Exit runs no destructors or exit handlers and need not flush C streams, so the log and the
    // open stdio output are flushed by hand first. The record comes before that, while the process
    // can still write it.
    log::flush();
    std::fflush(nullptr);
    std::_Exit(code);
  }
  // Only records the call and returns: the process goes on, and so does the code after the call.
  void restart() override { record("process", {{"op", "restart"}}); }
};

class HeadlessMainThread final : public MainThread {
 public:
  bool post(std::function<void()> job) override {
    // Runs the job at once on the calling thread, before post returns. A caller must therefore not
    // hold a non-recursive lock that the job takes too.
    job();
    return true;
  }
};

}  // namespace

Desktop make_desktop() {
  // Function-local statics are built once, so each call returns pointers to the same objects; the
  // caller does not own them.
  static HeadlessWindows windows;
  static HeadlessTray tray;
  static HeadlessDock dock;
  static HeadlessProcess process;
  static HeadlessMainThread main_thread;
  return Desktop{&windows, &tray, &dock, &process, &main_thread};
}

std::vector<Record> desktop_records() {
  std::lock_guard lock(g_mutex);
  return g_records;
}

// Also drops the windows and trays, without "destroy" records. Lines already appended to the
// record file stay.
void clear_desktop_records() {
  std::lock_guard lock(g_mutex);
  g_records.clear();
  g_windows.clear();
  g_trays.clear();
}

std::optional<HeadlessWindow> window_state(const std::string& label) {
  std::lock_guard lock(g_mutex);
  auto it = g_windows.find(label);
  if (it == g_windows.end()) return std::nullopt;
  // Copied under the lock, so later changes to the window do not show in the result.
  return it->second;
}

}  // namespace lumetra::platform::headless
