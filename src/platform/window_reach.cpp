/*
 * Records each window's latest opener under a mutex and checks callers against it.
 */
#include "platform/window_reach.h"

namespace lumetra::platform {

void WindowReach::opened(const std::string& opener, const std::string& label) {
  std::lock_guard lock(mutex_);
  opener_of_[label] = opener;
}

bool WindowReach::may_act_on(const std::string& caller, const std::string& target) const {
  if (caller == target) return true;
  std::lock_guard lock(mutex_);
  auto it = opener_of_.find(target);
  // Only the direct opener counts: if a opened b and b opened c, a may not act on c.
  return it != opener_of_.end() && it->second == caller;
}

std::string WindowReach::refused_text(const std::string& caller, const std::string& target) {
  return "window " + caller + " may not act on window " + target;
}

}  // namespace lumetra::platform
