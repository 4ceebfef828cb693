/*
 * Checks which commands a window may call and which URLs may be handed to the opener. The first
 * test covers the glob matcher by itself; the later ones ask the program's built-in policy by
 * command, window label and whether the page is local. The tables list refusals beside grants, so
 * a capability that becomes too wide fails just like one that is lost.
 */
#include <gtest/gtest.h>

#include "capabilities.h"

using namespace lumetra::manifest;

TEST(WindowPolicy, GlobMatchesWholeLabel) {
  // A star stands for any run of characters, also an empty one and one with slashes, and the
  // pattern must cover the whole text. So "project-workspace-" matches with nothing after the
  // hyphen, "project-workspace" lacks the hyphen and does not, and "main2" is not "main".
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"project-workspace-*", "project-workspace-42", true},
      {"project-workspace-*", "project-workspace-", true},
      {"project-workspace-*", "project-workspace", false},
      {"main", "main", true},
      {"main", "main2", false},
      {"video-player-*", "video-player-a-b", true},
      {"https://*", "https://example.com/x", true},
      {"https://*", "file:///etc/passwd", false},
      {"mailto:*", "mailto:a@b.c", true},
      {"*", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

// Pins the size of the set, so a command added or dropped by accident shows up here.
TEST(WindowPolicy, CoreDefaultSetHas95Commands) { EXPECT_EQ(core_default_commands().size(), 95u); }

TEST(WindowPolicy, GrantsByWindowLabel) {
  const auto& p = window_command_policy();
  // Labels with a number or letter at the end stand for windows opened several times. The bare
  // "project-workspace" has no hyphen and gets no grant for set_focus, in line with the glob rule
  // above. An unknown label is not refused for the program's own commands, because these are not
  // subject to grants.
  struct Case {
    const char* command;
    const char* label;
    bool allowed;
  } cases[] = {
      // the customer-service window has no capability at all
      {"plugin:event|listen", "customer-service", false},
      {"plugin:window|close", "customer-service", false},
      // only the main window may end the process; workspaces may restart it
      {"plugin:process|exit", "main", true},
      {"plugin:process|exit", "project-workspace-1", false},
      {"plugin:process|restart", "project-workspace-1", true},
      {"plugin:process|restart", "recharge", false},
      // the grants the front end calls
      {"plugin:window|set_title", "main", true},
      {"plugin:window|set_min_size", "main", true},
      {"plugin:window|set_min_size", "project-workspace-9", true},
      {"plugin:window|set_title", "recharge", true},
      {"plugin:window|set_size", "video-player-1", true},
      {"plugin:window|set_position", "video-player-1", true},
      {"plugin:window|destroy", "video-player-1", true},
      {"plugin:window|set_title", "credits-detail", true},
      // refused everywhere
      {"plugin:window|hide", "main", false},
      {"plugin:window|maximize", "main", false},
      {"plugin:store|get", "main", false},
      {"plugin:opener|open_path", "main", false},
      // the recharge window opens no dialog and no URL
      {"plugin:dialog|open", "recharge", false},
      {"plugin:opener|open_url", "recharge", false},
      {"plugin:opener|open_url", "main", true},
      {"plugin:dialog|message", "project-workspace-x", true},
      {"plugin:webview|create_webview_window", "main", true},
      {"plugin:webview|create_webview_window", "image-preview-1", false},
      {"plugin:window|set_always_on_top", "main", true},
      {"plugin:window|center", "image-preview-3", true},
      {"plugin:window|set_focus", "project-workspace", false},
      // the program's own commands need no grant
      {"get_settings", "customer-service", true},
      {"get_settings", "unknown-window", true},
  };
  // The last argument says that the page is local; a remote page is covered by the next test.
  for (const auto& c : cases) EXPECT_EQ(p.allows(c.command, c.label, true), c.allowed) << c.command << " from " << c.label;
}

TEST(WindowPolicy, RemotePagesGetNothingAndRefusalsCarryTheAclText) {
  const auto& p = window_command_policy();
  // The main window may listen to events, as the last check of this test shows, so only the remote
  // page causes this refusal.
  EXPECT_FALSE(p.allows("plugin:event|listen", "main", false));
  EXPECT_EQ(p.check("plugin:event|listen", "customer-service", true), "Command plugin:event|listen not allowed by ACL");
  EXPECT_EQ(p.check("plugin:event|listen", "main", true), "");
}

TEST(WindowPolicy, OpenerScope) {
  const auto& p = window_command_policy();
  // Pins the number of URL patterns, so widening the scope needs a change here too.
  EXPECT_EQ(p.opener_url_scope().size(), 8u);
  EXPECT_TRUE(p.opener_allows("https://example.com/"));
  EXPECT_TRUE(p.opener_allows("http://127.0.0.1:8081/x"));
  EXPECT_TRUE(p.opener_allows("mailto:someone@example.com"));
  EXPECT_TRUE(p.opener_allows("tel:+8610"));
  EXPECT_FALSE(p.opener_allows("file:///etc/passwd"));
  EXPECT_FALSE(p.opener_allows("javascript:alert(1)"));
  EXPECT_FALSE(p.opener_allows("HTTPS://EXAMPLE.COM"));
}
