/*
 * Checks the login autostart entry and the registration of a URL scheme, both of which end up as
 * desktop entry files. The text cases call functions that return a string; the others create a
 * TestHome first and then look for files under its path. Commands go through invoke, and its exit
 * code, output and error text are compared with what is on disk.
 */
#include <gtest/gtest.h>

#include "auto_launch.h"
#include "support/test_home.h"

using namespace lumetra;
namespace fs = std::filesystem;

TEST(AutoLaunch, ApplicationPath) {
  // An executable inside a bundle maps to the bundle folder, and a plain one maps to itself. With
  // nested bundles the outermost wins: the third path holds two .app folders and gives /a/A.app.
  EXPECT_EQ(auto_launch::app_path_from_executable("/Applications/X.app/Contents/MacOS/X"), "/Applications/X.app");
  EXPECT_EQ(auto_launch::app_path_from_executable("/opt/lumetra/lumetra"), "/opt/lumetra/lumetra");
  EXPECT_EQ(auto_launch::app_path_from_executable("/a/A.app/Contents/MacOS/B.app/Contents/MacOS/B"), "/a/A.app");
}

TEST(AutoLaunch, EntryQuotesThePath) {
  // The raw path is /opt/my apps/lu$me"tra%. The expected Exec value has two backslashes before $
  // and before the inner quote, because a desktop entry is unescaped once as a string and once
  // more as a quoted argument. The % is doubled because a single one starts a field code.
  const auto text = auto_launch::entry_text({"Lumetra Studio", "/opt/my apps/lu$me\"tra%"});
  EXPECT_NE(text.find("Name=Lumetra Studio\n"), std::string::npos);
  EXPECT_NE(text.find("Exec=\"/opt/my apps/lu\\\\$me\\\\\"tra%%\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Hidden=false\n"), std::string::npos);
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
}

// The legacy name of this edition equals the current one: disabling must not fail after the fact,
// and disabling what is not there is a success.
TEST(AutoLaunch, CommandsWriteAndRemoveTheAutostartEntry) {
  lumetra::testing::TestHome home;
  const fs::path entry = home.path() / ".xdg-config" / "autostart" / "lumetra-studio.desktop";

  auto status = lumetra::testing::invoke("get_auto_launch_status", "{}");
  EXPECT_EQ(status.exit_code, 0) << status.err;
  EXPECT_EQ(status.out, "false");

  auto on = lumetra::testing::invoke("set_auto_launch", R"({"enabled":true})");
  EXPECT_EQ(on.exit_code, 0) << on.err;
  EXPECT_EQ(on.out, "null");
  ASSERT_TRUE(fs::exists(entry));
  const auto text = lumetra::testing::read_file(entry);
  EXPECT_NE(text.find("Name=Lumetra Studio"), std::string::npos);
  EXPECT_NE(text.find("lumetra-invoke\""), std::string::npos) << text;
  EXPECT_EQ(lumetra::testing::invoke("get_auto_launch_status", "{}").out, "true");

  auto off = lumetra::testing::invoke("set_auto_launch", R"({"enabled":false})");
  EXPECT_EQ(off.exit_code, 0) << off.err;
  EXPECT_EQ(off.out, "null");
  EXPECT_FALSE(fs::exists(entry));
  auto again = lumetra::testing::invoke("set_auto_launch", R"({"enabled":false})");
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(lumetra::testing::invoke("get_auto_launch_status", "{}").out, "false");

  auto bad = lumetra::testing::invoke("set_auto_launch", R"({"enabled":"yes"})");
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.err.find("invalid args `enabled` for command `set_auto_launch`"), std::string::npos) << bad.err;
}

TEST(AutoLaunch, DisableFailureCarriesTheCommandPair) {
  lumetra::testing::TestHome home;
  // A directory where the entry file should be cannot be removed as a file.
  const fs::path entry = home.path() / ".xdg-config" / "autostart" / "lumetra-studio.desktop";
  // The child matters: a plain remove can delete an empty directory, and the command would then
  // succeed.
  fs::create_directories(entry / "blocker");
  auto off = lumetra::testing::invoke("set_auto_launch", R"({"enabled":false})");
  EXPECT_EQ(off.exit_code, 1);
  // The same prefix is expected twice in a row, so dropping either one changes the text and fails
  // here.
  EXPECT_TRUE(off.err.starts_with("禁用开机自启失败: 禁用开机自启失败: ")) << off.err;
}

#include "platform/deep_link.h"

TEST(DeepLink, HandlerEntryNamesTheScheme) {
  lumetra::testing::TestHome home;
  const auto text = platform::deep_link::handler_entry_text("Lumetra Studio", "/opt/a b/lumetra", "lumetra");
  // The %u stands outside the quotes, since a field code does not belong inside a quoted argument.
  EXPECT_NE(text.find("Exec=\"/opt/a b/lumetra\" %u\n"), std::string::npos) << text;
  EXPECT_NE(text.find("MimeType=x-scheme-handler/lumetra;\n"), std::string::npos);
  ASSERT_TRUE(platform::deep_link::register_scheme("Lumetra Studio", "lumetra"));
  const auto file = platform::deep_link::handler_entry_file("lumetra");
  EXPECT_EQ(file, home.path() / ".local/share/applications/lumetra-url-handler.desktop");
  EXPECT_NE(lumetra::testing::read_file(file).find("x-scheme-handler/lumetra"), std::string::npos);
}
