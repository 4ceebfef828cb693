/*
 * Holds the one process-wide desktop, headless until install_desktop overwrites it in place, so
 * earlier references see the change.
 */
#include "platform/desktop.h"

#include "platform/headless/headless_desktop.h"

namespace lumetra::platform {

namespace {
Desktop& slot() {
  static Desktop d = headless::make_desktop();
  return d;
}
}  // namespace

Desktop& desktop() { return slot(); }

void install_desktop(Desktop d) { slot() = d; }

}  // namespace lumetra::platform
