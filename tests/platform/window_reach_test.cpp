/*
 * Checks which windows may act on which: a window reaches itself and those it opened, but not its
 * opener.
 */
#include <gtest/gtest.h>

#include "platform/window_reach.h"

namespace lumetra::platform {
namespace {

// Before the table runs, "video-player" was opened only by the workspace, so even "main" is
// refused; the reopening has to come after the table.
TEST(WindowReach, AWindowActsOnItselfAndOnTheWindowsItOpened) {
  WindowReach reach;
  reach.opened("main", "recharge");
  reach.opened("project-workspace-1", "video-player");
  struct Case {
    const char* caller;
    const char* target;
    bool allowed;
  } cases[] = {
      {"video-player", "video-player", true}, {"video-player", "main", false},
      {"video-player", "project-workspace-1", false}, {"main", "recharge", true},
      {"main", "video-player", false}, {"project-workspace-1", "video-player", true},
      {"recharge", "main", false},
  };
  for (const auto& c : cases) EXPECT_EQ(reach.may_act_on(c.caller, c.target), c.allowed) << c.caller << " -> " << c.target;
  // Opened again by another window: the new opener takes over.
  reach.opened("main", "video-player");
  EXPECT_TRUE(reach.may_act_on("main", "video-player"));
  EXPECT_FALSE(reach.may_act_on("project-workspace-1", "video-player"));
}

}  // namespace
}  // namespace lumetra::platform
