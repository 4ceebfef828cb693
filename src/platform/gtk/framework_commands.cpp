// The window framework's own commands ("plugin:<part>|<command>") as the front end calls them.
#include <boost/asio/post.hpp>

#include "log.h"
#include "gtk_host.h"
#include "platform/window_reach.h"
#include "runtime.h"

namespace lumetra::platform::gtk {

namespace {
using Reply = std::function<void(std::expected<Json, std::string>)>;
using Out = std::expected<Json, std::string>;

// An operation that succeeds carries no value of its own, so the page receives null; a failure
// passes its text on unchanged.
Out done(OpResult r) {
  if (!r) return std::unexpected(r.error());
  return Json(nullptr);
}

// A value of the wrong type counts as missing: with {"title": 5} the fallback comes back and
// nothing is thrown. An empty string that is present is returned as it is, not replaced.
std::string str(const Json& a, const char* key, std::string fallback = "") {
  auto it = a.find(key);
  return it != a.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Returns nullopt rather than 0 for a missing or non-numeric value, so each caller can pick its
// own default or leave an option unset.
std::optional<double> num(const Json& a, const char* key) {
  auto it = a.find(key);
  if (it != a.end() && it->is_number()) return it->get<double>();
  return std::nullopt;
}

// Only a real JSON boolean counts; 1 or "true" yields the fallback.
bool flag(const Json& a, const char* key, bool fallback) {
  auto it = a.find(key);
  return it != a.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

Json monitor_json(const MonitorInfo& m) {
  return {{"name", m.name},
          {"size", {{"width", m.size.width}, {"height", m.size.height}}},
          {"workArea", {{"position", {{"x", m.work_x}, {"y", m.work_y}}},
                        {"size", {{"width", m.work_size.width}, {"height", m.work_size.height}}}}},
          {"scaleFactor", m.scale_factor}};
}

// Serves both the open and the save dialog. Anything missing or of the wrong type keeps its
// default, so a call without options still gives a usable result.
OpenDialogOptions dialog_options(const Json& args) {
  const Json o = args.contains("options") && args["options"].is_object() ? args["options"] : Json::object();
  OpenDialogOptions d;
  d.title = str(o, "title");
  // An empty path leaves default_path unset, so the dialog code can tell "no path given" from a
  // path.
  if (auto p = str(o, "defaultPath"); !p.empty()) d.default_path = p;
  d.directory = flag(o, "directory", false);
  d.multiple = flag(o, "multiple", false);
  if (auto it = o.find("filters"); it != o.end() && it->is_array()) {
    for (const auto& f : *it) {
      // A filter without an extensions array is kept with an empty list, and entries in the array
      // that are not strings are skipped.
      FileFilter filter{str(f, "name"), {}};
      if (auto e = f.find("extensions"); e != f.end() && e->is_array())
        for (const auto& x : *e)
          if (x.is_string()) filter.extensions.push_back(x.get<std::string>());
      d.filters.push_back(std::move(filter));
    }
  }
  return d;
}

// Takes blocking work off the calling thread. The job and the reply are moved into the posted
// task, so whatever they capture must stay valid after this function has returned.
void on_blocking_pool(std::function<Out()> job, Reply reply) {
  boost::asio::post(runtime::blocking_pool(), [job = std::move(job), reply = std::move(reply)] {
    Out out = std::unexpected(std::string("command failed"));
    try {
      out = job();
    } catch (const std::exception& e) {
      // The exception ends here and becomes the error text, so the page still gets an answer.
      out = std::unexpected(std::string(e.what()));
    }
    // This runs on the pool's thread, not on the caller's. It stands outside the try block so that
    // an exception thrown by the reply cannot lead to a second reply.
    reply(std::move(out));
  });
}

// One record for the whole process: window creation writes to it and window_command asks it, so
// both must go through this function.
WindowReach& reach() {
  static WindowReach r;
  return r;
}

Out window_command(const std::string& caller, const std::string& cmd, const Json& args) {
  Windows& w = *desktop().windows;
  // Without a label the command is aimed at the calling window itself.
  const std::string label = str(args, "label", caller);
  // Answered before the reach check because it targets no single window.
  if (cmd == "get_all_windows") return Json(w.labels());
  // The label comes from the page: a window acts on itself and on the windows it opened.
  if (!reach().may_act_on(caller, label)) {
    log::warn("lumetra_lib::window", "refused {} from window {} on window {}", cmd, caller, label);
    return std::unexpected(WindowReach::refused_text(caller, label));
  }
  if (cmd == "show") return done(w.show(label));
  if (cmd == "set_focus") return done(w.set_focus(label));
  if (cmd == "unminimize") return done(w.unminimize(label));
  if (cmd == "minimize") return done(w.minimize(label));
  if (cmd == "toggle_maximize") return done(w.toggle_maximize(label));
  if (cmd == "center") return done(w.center(label));
  if (cmd == "close") return done(w.close(label));
  if (cmd == "destroy") return done(w.destroy(label));
  if (cmd == "set_always_on_top") return done(w.set_always_on_top(label, flag(args, "value", false)));
  if (cmd == "set_title") return done(w.set_title(label, str(args, "value")));
  if (cmd == "title") {
    auto t = w.title(label);
    if (!t) return std::unexpected(t.error());
    return Json(*t);
  }
  if (cmd == "set_min_size" || cmd == "set_size") {
    std::optional<LogicalSize> size;
    if (auto it = args.find("value"); it != args.end() && it->is_object()) {
      // The size may come wrapped or bare: {"Logical": {"width": 800, "height": 600}} and
      // {"width": 800, "height": 600} both give 800 by 600. A missing side becomes 0.
      const Json& v = it->contains("Logical") ? (*it)["Logical"] : *it;
      size = LogicalSize{num(v, "width").value_or(0), num(v, "height").value_or(0)};
    }
    // Must come before the check below: a minimum size may be absent and is then passed on as
    // nullopt, while set_size needs a value.
    if (cmd == "set_min_size") return done(w.set_min_size(label, size));
    if (!size) return std::unexpected(std::string("invalid args `value` for command `set_size`"));
    return done(w.set_size(label, *size));
  }
  if (cmd == "inner_size") {
    auto s = w.inner_size(label);
    if (!s) return std::unexpected(s.error());
    return Json{{"width", s->width}, {"height", s->height}};
  }
  if (cmd == "is_visible" || cmd == "is_minimized") {
    auto r = cmd == "is_visible" ? w.is_visible(label) : w.is_minimized(label);
    if (!r) return std::unexpected(r.error());
    return Json(*r);
  }
  if (cmd == "current_monitor" || cmd == "primary_monitor") {
    auto m = w.monitor(label, cmd == "primary_monitor");
    if (!m) return std::unexpected(m.error());
    return monitor_json(*m);
  }
  return std::unexpected("command plugin:window|" + cmd + " not found");
}
}  // namespace

// Each path answers exactly once, either before returning or later from a queued job. Jobs that
// outlive the call capture copies, since caller, name and args are only references.
void run_framework_command(const std::string& caller, const std::string& name, const Json& args, Reply reply) {
  const auto bar = name.find('|');
  // The name must start with "plugin:", whose length is the 7 here. For "plugin:window|set_title"
  // the bar is at 13, so the part is the 6 characters "window" and the command starts at 14.
  // Without a bar the command is empty and ends in "not found".
  const std::string part = name.substr(7, bar == std::string::npos ? std::string::npos : bar - 7);
  const std::string cmd = bar == std::string::npos ? std::string() : name.substr(bar + 1);

  if (part == "window") return reply(window_command(caller, cmd, args));
  if (part == "event") {
    const std::string event = str(args, "event");
    // The id in the answer is what the page must send back as eventId to unlisten.
    if (cmd == "listen") return reply(Json(add_listener(caller, event)));
    if (cmd == "unlisten") {
      remove_listener(caller, event, static_cast<int>(num(args, "eventId").value_or(0)));
      return reply(Json(nullptr));
    }
    const Json payload = args.contains("payload") ? args["payload"] : Json(nullptr);
    if (cmd == "emit") {
      // No label means that every window listening for the event gets it, the sender included.
      deliver_event(std::nullopt, event, payload);
      return reply(Json(nullptr));
    }
    if (cmd == "emit_to") {
      deliver_event(str(args, "target"), event, payload);
      return reply(Json(nullptr));
    }
  }
  if (part == "webview" && cmd == "create_webview_window") {
    const Json o = args.contains("options") && args["options"].is_object() ? args["options"] : Json::object();
    WindowOptions w;
    w.label = str(o, "label");
    w.url = str(o, "url", "index.html");
    w.title = str(o, "title");
    w.width = num(o, "width").value_or(800);
    w.height = num(o, "height").value_or(600);
    w.min_width = num(o, "minWidth");
    w.min_height = num(o, "minHeight");
    w.center = flag(o, "center", false);
    w.resizable = flag(o, "resizable", true);
    w.visible = flag(o, "visible", true);
    w.focus = flag(o, "focus", true);
    auto made = create_window(w);
    // Recorded only on success, and before the created event goes out, so the opener may already
    // act on the new window when it hears of it.
    if (made) reach().opened(caller, w.label);
    // The reply is null even when creation failed; the outcome reaches the caller through one of
    // the two events below.
    reply(Json(nullptr));
    if (made) deliver_event(caller, "lumetra://window-created", {{"label", w.label}});
    else deliver_event(caller, "lumetra://window-error", {{"label", w.label}, {"error", made.error()}});
    return;
  }
  if (part == "dialog") {
    // Dialogs run their own loop: start them from an idle turn, never inside the message handler.
    if (cmd == "open" || cmd == "save") {
      auto options = dialog_options(args);
      const bool save = cmd == "save";
      run_on_main([options, save, reply] {
        if (save) {
          auto p = save_dialog(options);
          return reply(p ? Json(*p) : Json(nullptr));
        }
        auto paths = open_dialog(options);
        // Cancelling is not an error: the page gets null.
        if (paths.empty()) return reply(Json(nullptr));
        // With multiple set the answer is an array even for one chosen file; otherwise it is a
        // plain string.
        if (options.multiple) return reply(Json(paths));
        reply(Json(paths.front()));
      });
      return;
    }
    if (cmd == "message") {
      MessageDialogOptions m;
      m.title = str(args, "title");
      m.message = str(args, "message");
      const std::string kind = str(args, "kind", "info");
      // An unknown kind falls back to Info.
      m.kind = kind == "error" ? MessageKind::Error : kind == "warning" ? MessageKind::Warning : MessageKind::Info;
      if (auto ok = str(args, "okLabel"); !ok.empty()) m.ok_label = ok;
      if (auto cancel = str(args, "cancelLabel"); !cancel.empty()) m.cancel_label = cancel;
      run_on_main([m, reply] { reply(Json(message_dialog(m))); });
      return;
    }
  }
  if (part == "opener") {
    if (cmd == "open_url") {
      const std::string url = str(args, "url");
      // The policy is asked before the opener sees the address, and a refusal goes back as an
      // error.
      if (!context().policy->opener_allows(url)) return reply(std::unexpected("Not allowed to open url " + url));
      return reply(done(host().opener->open_url(url)));
    }
    if (cmd == "reveal_item_in_dir") {
      const std::filesystem::path p = str(args, "path");
      if (p.empty()) return reply(std::unexpected(std::string("missing path")));
      // Opens the containing folder: "/home/a/b.txt" opens "/home/a". A bare "b.txt" has no parent
      // and is passed as it is.
      return reply(done(host().opener->open_path(p.has_parent_path() ? p.parent_path() : p)));
    }
  }
  if (part == "process") {
    if (cmd == "exit") {
      const int code = static_cast<int>(num(args, "code").value_or(0));
      // Answer first, because once the exit job has run there is no process left to reply.
      reply(Json(nullptr));
      run_on_main([code] { desktop().process->exit(code); });
      return;
    }
    if (cmd == "restart") {
      reply(Json(nullptr));
      run_on_main([] { desktop().process->restart(); });
      return;
    }
  }
  if (part == "updater") {
    if (cmd == "check") return on_blocking_pool([] { return updater_check(); }, reply);
    if (cmd == "download_and_install") {
      // The rid may be a string or another JSON value: "3" and 3 both become the text 3. If it is
      // missing, an empty string is passed on.
      const std::string rid = args.contains("rid") ? (args["rid"].is_string() ? args["rid"].get<std::string>()
                                                                             : util::dump_compact(args["rid"]))
                                                   : std::string();
      return on_blocking_pool(
          [rid, caller]() -> Out {
            auto r = updater_download_and_install(rid, [caller](const Json& progress) {
              // Progress is reported during the blocking download, while events belong on the main
              // thread, so each report is copied and hops over.
              run_on_main([caller, progress] { deliver_event(caller, "lumetra://update-progress", progress); });
            });
            if (!r) return std::unexpected(r.error());
            return Json(nullptr);
          },
          reply);
    }
  }
  if (part == "app") {
    if (cmd == "name") return reply(Json(context().config.product_name));
    if (cmd == "version") return reply(Json(context().config.version));
  }
  // Reached by an unknown part and also by an unknown command of a known part other than window,
  // which reports its own.
  reply(std::unexpected("command " + name + " not found"));
}

}  // namespace lumetra::platform::gtk
