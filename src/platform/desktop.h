#pragma once
// What the shell needs of the desktop beyond dialogs and the opener: windows by label, the tray,
// the Dock layer and the process. The application installs the GTK desktop; tools and tests run
// on the headless one.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

namespace lumetra::platform {

using OpResult = std::expected<void, std::string>;

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct WindowOptions {
  std::string label;
  std::string url = "index.html";
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool center = false;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
};

struct MonitorInfo {
  std::string name;
  LogicalSize size;
  int work_x = 0;
  int work_y = 0;
  LogicalSize work_size;
  double scale_factor = 1;
};

enum class Theme { Light, Dark };

class Windows {
 public:
  virtual ~Windows() = default;
  virtual std::vector<std::string> labels() = 0;  // sorted by label
  virtual bool exists(const std::string& label) = 0;
  virtual OpResult create(const WindowOptions& options) = 0;
  virtual OpResult show(const std::string& label) = 0;
  virtual OpResult hide(const std::string& label) = 0;
  virtual OpResult set_focus(const std::string& label) = 0;
  virtual OpResult unminimize(const std::string& label) = 0;
  virtual OpResult minimize(const std::string& label) = 0;
  virtual OpResult toggle_maximize(const std::string& label) = 0;
  virtual OpResult center(const std::string& label) = 0;
  virtual OpResult close(const std::string& label) = 0;  // asks: the close handler may prevent it
  virtual OpResult destroy(const std::string& label) = 0;
  virtual OpResult set_always_on_top(const std::string& label, bool value) = 0;
  virtual OpResult set_title(const std::string& label, const std::string& title) = 0;
  virtual std::expected<std::string, std::string> title(const std::string& label) = 0;
  virtual OpResult set_min_size(const std::string& label, std::optional<LogicalSize> size) = 0;
  virtual OpResult set_size(const std::string& label, LogicalSize size) = 0;
  virtual std::expected<LogicalSize, std::string> inner_size(const std::string& label) = 0;
  virtual std::expected<bool, std::string> is_visible(const std::string& label) = 0;
  virtual std::expected<bool, std::string> is_minimized(const std::string& label) = 0;
  virtual std::expected<MonitorInfo, std::string> monitor(const std::string& label, bool primary) = 0;
  // Empty: follow the system.
  virtual OpResult set_theme(const std::string& label, std::optional<Theme> theme) = 0;
};

struct TrayMenuItem {
  std::string id;    // empty: a separator
  std::string text;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // `icon_png` empty: no picture of its own.
  virtual OpResult create(const std::string& id, const std::vector<TrayMenuItem>& menu, const std::string& icon_png,
                          bool template_icon) = 0;
  virtual bool exists(const std::string& id) = 0;
  virtual OpResult set_menu(const std::string& id, const std::vector<TrayMenuItem>& menu) = 0;
};

enum class ActivationPolicy { Regular, Accessory };

class Dock {
 public:
  virtual ~Dock() = default;
  virtual OpResult set_visible(bool visible) = 0;
  virtual OpResult set_activation_policy(ActivationPolicy policy) = 0;
  // False when the picture cannot be decoded.
  virtual bool set_icon(const std::string& png) = 0;
};

class Process {
 public:
  virtual ~Process() = default;
  virtual void exit(int code) = 0;  // ends the process (headless: at once)
  virtual void restart() = 0;  // headless: recorded only
};

// Runs a job on the thread that owns the desktop (GTK's main thread); the headless desktop runs it
// at once. False when the job could not be handed over.
class MainThread {
 public:
  virtual ~MainThread() = default;
  virtual bool post(std::function<void()> job) = 0;
};

struct Desktop {
  Windows* windows = nullptr;
  Tray* tray = nullptr;
  Dock* dock = nullptr;
  Process* process = nullptr;
  MainThread* main_thread = nullptr;
};

Desktop& desktop();
void install_desktop(Desktop desktop);

}  // namespace lumetra::platform
