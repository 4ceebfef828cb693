// The process entry. LUMETRA_HEADLESS=1 runs the start-up on the headless desktop (no display, no
// windows): start-up checks run there in tests; the process ends after the setup step.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "app.h"
#include "commands/table.h"
#include "platform/gtk/application.h"
#include "platform/headless/headless_desktop.h"
#if __has_include("services/session.h")
#include "services/session.h"
// Set only when the session header exists, so the program also builds without that service.
#define LUMETRA_HAS_SAVED_SESSION 1
#endif
#include "app_manifest.h"
#include "config.h"
#include "project/lifecycle.h"

using namespace lumetra;

namespace {

// Empty both when no saved state can be loaded and when the session service is not built in.
std::optional<Json> saved_user_info() {
#ifdef LUMETRA_HAS_SAVED_SESSION
  auto state = services::lumetra::load_auth_state();
  if (state) return state->userInfo;
#endif
  return std::nullopt;
}

// Fills the same hooks as the GTK framework, but without an event loop, so app::run can drive
// either one.
app::Framework headless_framework() {
  app::Framework f;
  f.build_context = [] {
    // Test setting: the context thread fails as a panic would.
    if (const char* p = std::getenv("LUMETRA_TEST_CONTEXT_PANIC"); p && std::string_view(p) == "1") {
      throw std::runtime_error("context failure requested by the test setting");
    }
    if (const char* p = std::getenv("LUMETRA_TEST_PRINT_BACKTRACE"); p && std::string_view(p) == "1") {
      std::printf("%s=%s\n", app::kBacktraceVariable, std::getenv(app::kBacktraceVariable));
    }
    const auto c = manifest::build_app_context(manifest::embedded_assets());
    // Only the first configured window is used, and front() requires that the list is not empty.
    const auto& w = c.config.windows.front();
    platform::WindowOptions main;
    main.label = w.label;
    main.url = w.url;
    main.width = w.width;
    main.height = w.height;
    main.min_width = w.min_width;
    main.min_height = w.min_height;
    main.visible = w.visible;
    return app::AppContext{main, tray::Pictures{std::string(manifest::tray_icon_png()),
                                                std::string(manifest::dock_icon_png()),
                                                std::string(manifest::default_window_icon_png())}};
  };
  f.build = [](const app::AppContext& c) -> VoidResult {
    // The desktop reports failure as plain text, which is wrapped here to fit VoidResult.
    if (auto r = platform::desktop().windows->create(c.main_window); !r) return std::unexpected(AppError::message(r.error()));
    return {};
  };
  // Runs the setup step once and returns at once: 101 if it failed, 0 otherwise.
  f.run_loop = [](std::function<VoidResult()> setup) -> int {
    if (auto ok = setup(); !ok) {
      std::fprintf(stderr, "error while running the application: setup failed: %s\n", ok.error().display().c_str());
      return 101;
    }
    return 0;
  };
  // Reports success without doing anything, so the start-up sequence carries on with no updater.
  f.add_updater = []() -> std::expected<void, std::string> { return {}; };
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  // Static because the GTK framework is given its address and may use it for as long as the
  // application runs.
  static const commands::Dispatcher dispatcher(commands::build_command_table());
  const char* headless = std::getenv("LUMETRA_HEADLESS");
  // Only the exact value "1" selects headless mode; unset or anything else starts GTK.
  app::Framework framework = headless && std::string_view(headless) == "1"
                                 ? headless_framework()
                                 : platform::gtk::make_framework(argc, argv, &dispatcher);
  // These two hooks are set after the choice, so both modes share them.
  framework.load_saved_user_info = saved_user_info;
  framework.remove_leftovers = [] {
    // The data folder's temporaries have their own one-day limit; the other two cleanups use
    // kLeftoverAge.
    constexpr auto kDay = std::chrono::hours(24);
    config::remove_stale_temporary_files(config::data_base_dir(), kDay);
    config::remove_stale_app_temporaries(config::kLeftoverAge);
    project::remove_stale_staging_folders(config::kLeftoverAge);
  };
  app::run(std::move(framework));
}
