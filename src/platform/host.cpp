/*
 * Holds the one process-wide Host, created headless on first use and overwritten by install_host.
 */
#include "platform/host.h"

#include <mutex>

#include "platform/headless/headless_host.h"

namespace lumetra::platform {

namespace {
Host& slot() {
  static Host h = headless::make_host();
  return h;
}
}  // namespace

Host& host() { return slot(); }

void install_host(Host h) { slot() = h; }

}  // namespace lumetra::platform
