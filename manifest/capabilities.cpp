/*
 * Decides which window may call which plugin command and which addresses the opener may open.
 * app_capabilities lists the commands per window label pattern, and the WindowCommandPolicy
 * constructor turns that list round into grants per command. allows then looks up the command and
 * matches the caller's label against the patterns of its grants. The opener's address patterns are
 * kept apart and are matched by opener_allows. window_command_policy holds the one shared policy
 * built from the built-in list.
 */
#include "capabilities.h"

namespace lumetra::manifest {

namespace {

// Produces the full name that allows looks up letter for letter: part "event" and name "emit" give
// "plugin:event|emit".
void add_part(std::vector<std::string>& out, std::string_view part, std::initializer_list<std::string_view> names) {
  for (auto n : names) out.push_back("plugin:" + std::string(part) + "|" + std::string(n));
}

// Shared by the main window and the project workspaces, so a command added here reaches both. The
// opener entries also make the policy's constructor fill the opener's address patterns.
std::vector<std::string> main_and_workspace_extras() {
  return {"plugin:dialog|message",        "plugin:dialog|open",
          "plugin:dialog|save",           "plugin:opener|open_url",
          "plugin:opener|reveal_item_in_dir", "plugin:process|restart",
          "plugin:updater|check",         "plugin:updater|download",
          "plugin:updater|download_and_install", "plugin:updater|install",
          "plugin:webview|create_webview_window", "plugin:window|minimize",
          "plugin:window|toggle_maximize", "plugin:window|unminimize",
          "plugin:window|set_always_on_top", "plugin:window|start_dragging"};
}

// Takes base by value, so the caller's list stays as it was and can be extended differently for
// the next window set.
std::vector<std::string> with(std::vector<std::string> base, std::initializer_list<std::string_view> more) {
  for (auto m : more) base.emplace_back(m);
  return base;
}

}  // namespace

// Matches the whole text, case by case, with '*' as the only wildcard; it may stand for nothing
// and also runs across slashes. star remembers the latest '*' and mark the text position up to
// which it has swallowed. On a mismatch only that star is widened by one character, since widening
// an earlier one could not help.
bool glob_match(std::string_view p, std::string_view t) {
  std::size_t pi = 0, ti = 0, star = std::string_view::npos, mark = 0;
  while (ti < t.size()) {
    // Tested before the literal comparison, so a '*' in the pattern is a wildcard even where the
    // text holds a '*' too.
    if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ti;
    } else if (pi < p.size() && p[pi] == t[ti]) {
      ++pi;
      ++ti;
    } else if (star != std::string_view::npos) {
      // With "*ab" against "aab", the second 'a' fails against 'b'; the star then swallows the
      // first 'a', and matching resumes at 'a' in the pattern and index 1 in the text, which
      // succeeds.
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // The text is used up here, so pattern characters left over mean no match: "main" does not match
  // "mai".
  return pi == p.size();
}

std::string not_allowed_text(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }

// Every entry of app_capabilities starts from this list, so a name added here is granted to all
// the window sets at once.
std::vector<std::string> core_default_commands() {
  std::vector<std::string> c;
  add_part(c, "app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                      "supports_multiple_windows", "version", "framework_version"});
  add_part(c, "event", {"emit", "emit_to", "listen", "unlisten"});
  add_part(c, "image", {"from_bytes", "from_path", "new", "rgba", "size"});
  add_part(c, "menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                       "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                       "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                       "set_checked", "set_enabled", "set_icon", "set_text", "text"});
  add_part(c, "path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                       "resolve_directory"});
  add_part(c, "resources", {"close"});
  add_part(c, "tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                       "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
                       "set_title", "set_tooltip", "set_visible"});
  add_part(c, "webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
  // Titling, sizing, placing and destroying a window are left out here; app_capabilities grants
  // those per window set.
  add_part(c, "window", {"activity_name", "available_monitors", "close", "current_monitor", "cursor_position",
                         "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
                         "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
                         "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
                         "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                         "primary_monitor", "scale_factor", "scene_identifier", "set_focus", "show", "theme",
                         "title"});
  return c;
}

// The grants the front end's window set calls. Beyond the stricter table this program once had, the
// main window may title and size the windows it opens, the recharge window may title itself, the
// player may size and place itself, and a workspace may set its own minimum size.
std::vector<Capability> app_capabilities() {
  const auto core = core_default_commands();
  auto extras = main_and_workspace_extras();
  auto main_set = with(core, {});
  main_set.insert(main_set.end(), extras.begin(), extras.end());
  // Copied before the main window's own additions, which go into a separate copy made by with.
  // That keeps plugin:process|exit, for one, out of the workspaces.
  auto workspace_set = main_set;
  // A pattern without '*' fits one label exactly, while "project-workspace-*" fits every label
  // with that prefix. A window whose label fits no pattern is refused all plugin commands.
  return {
      {"credits-detail-capability", "credits-detail", with(core, {"plugin:window|set_title"})},
      {"main-capability", "main",
       with(main_set, {"plugin:window|set_decorations", "plugin:window|set_skip_taskbar", "plugin:process|exit",
                       "plugin:window|set_title", "plugin:window|set_min_size"})},
      {"image-preview-capability", "image-preview-*",
       with(core, {"plugin:window|center", "plugin:window|set_size", "plugin:window|destroy", "plugin:window|set_title"})},
      {"project-workspace-capability", "project-workspace-*",
       with(workspace_set, {"plugin:window|destroy", "plugin:window|set_title", "plugin:window|set_min_size"})},
      {"recharge-capability", "recharge", with(core, {"plugin:window|set_title"})},
      {"video-player-capability", "video-player-*",
       with(core, {"plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|set_title",
                   "plugin:window|set_size", "plugin:window|set_position", "plugin:window|center",
                   "plugin:window|destroy"})},
  };
}

WindowCommandPolicy::WindowCommandPolicy(std::vector<Capability> capabilities) : capabilities_(std::move(capabilities)) {
  // Walks the member, because the parameter has already been moved from.
  for (const auto& cap : capabilities_) {
    bool opener = false;
    for (const auto& cmd : cap.commands) {
      auto& grants = allowed_[cmd];
      bool dup = false;
      // Keeps one grant per command and pattern, so a command listed twice for the same windows
      // adds nothing.
      for (const auto& g : grants) dup = dup || g.window_pattern == cap.window_pattern;
      if (!dup) grants.push_back(Grant{true, cap.window_pattern});
      opener = opener || cmd.starts_with("plugin:opener|");
    }
    // The address patterns are added once per capability with an opener command. Main and
    // workspace both have one, so each pattern is stored twice, which does not change what
    // opener_allows answers.
    if (opener) {
      for (const char* u : {"mailto:*", "tel:*", "http://*", "https://*"}) opener_scope_.emplace_back(u);
    }
  }
}

bool WindowCommandPolicy::allows(std::string_view command, std::string_view label, bool local) const {
  if (!command.starts_with("plugin:")) return true;  // the program's own commands carry no grant
  auto it = allowed_.find(command);
  if (it == allowed_.end()) return false;
  for (const auto& g : it->second) {
    // Moves on instead of refusing, as a later grant might fit. The constructor marks each grant
    // local, so a caller that is not local gets no plugin command.
    if (g.local && !local) continue;
    if (glob_match(g.window_pattern, label)) return true;
  }
  return false;
}

// An empty result means allowed. For the label "recharge", plugin:window|destroy has grants but
// none whose pattern fits, so the refusal text comes back.
std::string WindowCommandPolicy::check(std::string_view command, std::string_view label, bool local) const {
  return allows(command, label, local) ? std::string() : not_allowed_text(command);
}

// Judges the address alone; whether the window may call an opener command is decided by allows.
bool WindowCommandPolicy::opener_allows(std::string_view url) const {
  for (const auto& p : opener_scope_)
    if (glob_match(p, url)) return true;
  return false;
}

const WindowCommandPolicy& window_command_policy() {
  // Built on the first call and kept until the program ends, so callers may hold on to its
  // address, as build_app_context does.
  static const WindowCommandPolicy policy(app_capabilities());
  return policy;
}

}  // namespace lumetra::manifest
