#pragma once
// The library entry `run` and the setup step. The window framework is handed in by the process entry,
// so this stays free of GTK and runs headless in tests.
#include <functional>
#include <optional>
#include <string>

#include "error.h"
#include "platform/desktop.h"
#include "tray.h"
#include "util/json.h"

namespace lumetra::app {

// What the setup step takes from the application context.
struct AppContext {
  platform::WindowOptions main_window;
  tray::Pictures pictures;
};

struct Framework {
  // Built on a thread of its own with an 8 MiB stack; throwing ends the process with code 101.
  std::function<AppContext()> build_context;
  // Makes the application from the context: installs the desktop and host, creates the main window hidden.
  std::function<VoidResult(const AppContext&)> build;
  // Runs `setup` once on the main thread, then the event loop; answers the exit code.
  std::function<int(std::function<VoidResult()> setup)> run_loop;
  // Adds the self-update plug-in; the error text when it cannot.
  std::function<std::expected<void, std::string>()> add_updater;
  // The saved session's userInfo; empty when it cannot be loaded or holds none.
  std::function<std::optional<Json>()> load_saved_user_info;
  // Removes what interrupted writes left behind (temporary files, half-made projects).
  std::function<void()> remove_leftovers;
};

// Never returns: the event loop ends the process.
[[noreturn]] void run(Framework framework);

// Setup step 4: the saved member and region for crash reports; signed out, no user and "anonymous".
void apply_saved_user(const Framework& framework);

// The setup step; an error is fatal.
VoidResult app_setup(const Framework& framework);

// Window and run events. True: prevent the close / let the exit proceed.
bool handle_close_requested(const std::string& label);
bool handle_exit_requested(std::optional<int> code);
void handle_reopen();

// The Retry/Exit dialog text of a failed database start.
std::string database_failure_message(bool english, const std::string& user_message, const std::string& path);

// The stack-trace switch of this runtime.
inline constexpr const char* kBacktraceVariable = "LUMETRA_BACKTRACE";
void default_backtrace_variable();

}  // namespace lumetra::app
