#pragma once
// What the commands need of the desktop: dialogs, the opener, the clipboard and events to windows.
// The application installs the GTK host; tools and tests run on the headless one.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "util/json.h"

namespace lumetra::platform {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without dots
};

struct FolderDialogOptions {
  std::string title;
  std::optional<std::filesystem::path> default_path;
};

struct FileDialogOptions {
  std::string title;
  std::optional<std::filesystem::path> default_path;
  std::vector<FileFilter> filters;
};

enum class MessageKind { Info, Warning, Error };

struct MessageDialogOptions {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::Info;
  std::optional<std::string> ok_label;      // confirming button
  std::optional<std::string> cancel_label;  // present: the dialog asks a question
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Blocking; called off the main thread. Empty: cancelled.
  virtual std::optional<std::string> pick_folder(const FolderDialogOptions& options) = 0;
  virtual std::optional<std::string> pick_file(const FileDialogOptions& options) = 0;
  // True when the confirming button was chosen.
  virtual bool message(const MessageDialogOptions& options) = 0;
};

class Opener {
 public:
  virtual ~Opener() = default;
  virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
  virtual std::expected<void, std::string> open_path(const std::filesystem::path& path) = 0;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual std::expected<void, std::string> write_text(const std::string& text) = 0;
};

class Events {
 public:
  virtual ~Events() = default;
  virtual void emit(const std::string& event, const Json& payload) = 0;
  virtual void emit_to(const std::string& label, const std::string& event, const Json& payload) = 0;
  // Whether the page of that window currently listens for the event.
  virtual bool listens(const std::string& /*label*/, const std::string& /*event*/) { return false; }
};

// Sent to a workspace window whose page listens for it, in place of closing the window at once; the
// page finishes its work and destroys its window itself.
inline constexpr const char* kCloseRequestedEvent = "lumetra://close-requested";

struct Host {
  Dialogs* dialogs = nullptr;
  Opener* opener = nullptr;
  Clipboard* clipboard = nullptr;
  Events* events = nullptr;
};

// The installed host; the headless one until the application installs its own.
Host& host();
void install_host(Host host);

}  // namespace lumetra::platform
