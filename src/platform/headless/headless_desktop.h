#pragma once
// The desktop of tools and tests: windows live in memory, tray/Dock/process calls are recorded
// (in memory and, with LUMETRA_HEADLESS_RECORD, as JSON lines {"kind", "detail"}).
#include <map>
#include <vector>

#include "platform/desktop.h"
#include "platform/headless/headless_host.h"

namespace lumetra::platform::headless {

struct HeadlessWindow {
  WindowOptions options;
  bool visible = false;
  bool minimized = false;
  bool always_on_top = false;
  std::optional<Theme> theme;
};

Desktop make_desktop();
std::vector<Record> desktop_records();
void clear_desktop_records();
// A copy of one in-memory window (tests).
std::optional<HeadlessWindow> window_state(const std::string& label);

}  // namespace lumetra::platform::headless
