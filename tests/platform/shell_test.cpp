// The shell's window, tray and status commands on the headless desktop.
#include <gtest/gtest.h>

#include <future>

#include "app.h"
#include "commands/table.h"
#include "platform/headless/headless_desktop.h"
#include "platform/headless/headless_host.h"
#include "settings.h"
#include "support/test_home.h"
#include "tray.h"

using namespace lumetra;
namespace hd = platform::headless;

namespace {

// Turns the dispatcher's callback into a plain return value: the callback fills the promise and
// get() blocks until it has. The callback holds the promise by reference, so this frame has to
// stay until the answer is in. The dispatcher is static, so the command table is built on the
// first call and shared by later ones.
commands::Answer call(const std::string& name, Json args, const std::string& label = "main") {
  static const commands::Dispatcher dispatcher(commands::build_command_table());
  std::promise<commands::Answer> p;
  auto f = p.get_future();
  dispatcher.invoke(commands::Call{name, std::move(args), label}, [&p](commands::Answer a) { p.set_value(std::move(a)); });
  return f.get();
}

platform::WindowOptions window(std::string label) {
  platform::WindowOptions o;
  o.label = std::move(label);
  return o;
}

// Counts the records where both kind and op match exactly, so "always_on_top" does not also count
// "not_always_on_top". A detail without an "op" key reads as an empty op instead of throwing.
int count(const std::string& kind, const std::string& op) {
  int n = 0;
  for (const auto& r : hd::desktop_records())
    if (r.kind == kind && r.detail.value("op", "") == op) ++n;
  return n;
}

class Shell : public ::testing::Test {
 protected:
  // Fixture members are constructed before SetUp runs, so the settings cache is dropped when the
  // new test home already exists, and nothing cached by an earlier test is carried over.
  void SetUp() override {
    hd::clear_desktop_records();
    settings::reset_cache_for_tests();
  }
  void TearDown() override { hd::clear_desktop_records(); }
  lumetra::testing::TestHome home;
  platform::Windows& windows = *platform::desktop().windows;
};

}  // namespace

TEST_F(Shell, CloseRequestsByLabel) {
  // The explicit length 12 is the eight bytes of the PNG signature plus "rest". Only the second
  // picture is filled here, and a dock icon record is expected below; the tray menu test fills the
  // first one before it creates the tray icon.
  tray::set_pictures({"", std::string("\x89PNG\r\n\x1a\nrest", 12), ""});
  ASSERT_TRUE(windows.create(window("main")));
  ASSERT_TRUE(windows.create(window("project-workspace-")));
  ASSERT_TRUE(windows.create(window("video-player-1")));

  // True means the handler dealt with the request itself, false that the normal close should go
  // on. A destroyed workspace and a hidden main window both give true, so the window's state has
  // to be checked after each call.
  EXPECT_TRUE(app::handle_close_requested("project-workspace-"));  // destroyed at once
  EXPECT_FALSE(windows.exists("project-workspace-"));
  EXPECT_FALSE(app::handle_close_requested("video-player-1"));  // the close goes ahead
  // minimizeToTrayOnClose defaults to true: hidden with the Dock icon
  EXPECT_TRUE(app::handle_close_requested("main"));
  EXPECT_TRUE(windows.exists("main"));
  EXPECT_FALSE(*windows.is_visible("main"));
  // A single copy is taken so that both iterators handed to any_of belong to the same container.
  auto records = hd::desktop_records();
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const hd::Record& r) {
    return r.kind == "dock" && r.detail["op"] == "visible" && r.detail["value"] == false;
  }));

  // the tray's "Open main window" brings both back
  tray::handle_tray_menu_event("show_main");
  EXPECT_TRUE(*windows.is_visible("main"));
  EXPECT_GE(count("dock", "icon"), 1);
  tray::handle_tray_menu_event("nonsense");  // logged only

  // No exit code gives false and code 0 gives true, so zero has to stay distinct from an absent
  // code.
  EXPECT_FALSE(app::handle_exit_requested(std::nullopt));
  EXPECT_TRUE(app::handle_exit_requested(0));
}

TEST_F(Shell, ListeningWorkspacePageHoldsItsCloseUntilItDestroysTheWindow) {
  const std::string label = "project-workspace-p1";
  ASSERT_TRUE(windows.create(window(label)));
  // The events are read from records(), while the fixture calls only clear_desktop_records(), so
  // this test clears that list itself, here and at the end.
  hd::clear_records();
  hd::set_listening(label, platform::kCloseRequestedEvent, true);

  // Both requests are held and handed to the page; the window stays.
  EXPECT_TRUE(app::handle_close_requested(label));
  EXPECT_TRUE(app::handle_close_requested(label));
  EXPECT_TRUE(windows.exists(label));
  // Two requests must give two events: the second is not swallowed because the first is still
  // pending. Each event names the window both as its destination and inside the payload.
  int sent = 0;
  for (const auto& r : hd::records()) {
    if (r.kind != "event") continue;
    EXPECT_EQ(r.detail["label"], label);
    EXPECT_EQ(r.detail["event"], platform::kCloseRequestedEvent);
    EXPECT_EQ(r.detail["payload"]["label"], label);
    ++sent;
  }
  EXPECT_EQ(sent, 2);

  // Another workspace's listener does not hold this one.
  ASSERT_TRUE(windows.create(window("project-workspace-p2")));
  EXPECT_TRUE(app::handle_close_requested("project-workspace-p2"));
  EXPECT_FALSE(windows.exists("project-workspace-p2"));

  // The page destroys its window itself.
  ASSERT_TRUE(windows.destroy(label));
  EXPECT_FALSE(windows.exists(label));
  // Withdrawn by hand so that this label is left without a listener.
  hd::set_listening(label, platform::kCloseRequestedEvent, false);

  // A page that stopped listening closes at once again.
  ASSERT_TRUE(windows.create(window("project-workspace-p3")));
  hd::set_listening("project-workspace-p3", platform::kCloseRequestedEvent, true);
  hd::set_listening("project-workspace-p3", platform::kCloseRequestedEvent, false);
  EXPECT_TRUE(app::handle_close_requested("project-workspace-p3"));
  EXPECT_FALSE(windows.exists("project-workspace-p3"));
  hd::clear_records();
}

TEST_F(Shell, ReopenBringsEveryWindowForwardInLabelOrder) {
  // Created in the reverse of label order, so the order expected below ("main" before
  // "project-workspace-b") cannot come from the order of creation.
  ASSERT_TRUE(windows.create(window("project-workspace-b")));
  ASSERT_TRUE(windows.create(window("main")));
  ASSERT_TRUE(windows.minimize("project-workspace-b"));
  ASSERT_FALSE(windows.create(window("main")).has_value());  // labels are unique
  app::handle_reopen();
  EXPECT_FALSE(*windows.is_minimized("project-workspace-b"));
  std::vector<std::string> on_top;
  for (const auto& r : hd::desktop_records())
    if (r.detail.value("op", "") == "always_on_top") on_top.push_back(r.detail["label"]);
  EXPECT_EQ(on_top, (std::vector<std::string>{"main", "project-workspace-b"}));
  // Being on top is only a passing state used to raise a window: the two windows raised give two
  // records that take it off again.
  EXPECT_EQ(count("window", "not_always_on_top"), 2);
}

TEST_F(Shell, TrayMenuAndItsCommand) {
  auto menu = tray::create_tray_menu();
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->size(), 3u);
  EXPECT_EQ((*menu)[0].id, "show_main");
  EXPECT_EQ((*menu)[0].text, "打开主界面");
  EXPECT_TRUE((*menu)[1].id.empty());
  EXPECT_EQ((*menu)[2].text, "退出");

  // The command answers null with and without a tray, so only the count of set_menu records tells
  // the cases apart: 0 before the icon exists, 1 after.
  EXPECT_EQ(call("update_tray_menu", Json::object()), Json(nullptr));  // no tray yet: null
  EXPECT_EQ(count("tray", "set_menu"), 0);
  tray::set_pictures({std::string("\x89PNG\r\n\x1a\nrest", 12), "", ""});
  ASSERT_TRUE(tray::create_tray_icon());
  EXPECT_EQ(call("update_tray_menu", Json::object()), Json(nullptr));
  EXPECT_EQ(count("tray", "set_menu"), 1);
}

TEST_F(Shell, WindowThemeAndWorkspaceTitle) {
  ASSERT_TRUE(windows.create(window("main")));
  ASSERT_TRUE(windows.create(window("project-workspace-7")));
  EXPECT_EQ(call("set_window_theme", {{"theme", "dark"}}), Json(nullptr));
  EXPECT_EQ(hd::window_state("main")->theme, platform::Theme::Dark);
  // Theme names are matched with case. "Dark" is not an error but clears the theme, which shows
  // because the call before had set it to Dark.
  EXPECT_EQ(call("set_window_theme", {{"theme", "Dark"}}), Json(nullptr));
  EXPECT_EQ(hd::window_state("main")->theme, std::nullopt);
  auto missing = call("set_window_theme", {{"theme", "light"}}, "gone");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("设置主题失败: ")) << missing.error();

  // On a window that is not a project workspace the command still answers null but leaves the
  // title alone, so the title has to be read back.
  EXPECT_EQ(call("center_project_workspace_window_title", {{"title", "T"}}), Json(nullptr));
  EXPECT_EQ(*windows.title("main"), "");
  EXPECT_EQ(call("center_project_workspace_window_title", {{"title", "项目 A"}}, "project-workspace-7"), Json(nullptr));
  EXPECT_EQ(*windows.title("project-workspace-7"), "项目 A");
}

TEST_F(Shell, StatusSlotsAndRestart) {
  EXPECT_EQ(call("get_init_error", Json::object()), Json(nullptr));
  EXPECT_EQ(call("get_migration_result", Json::object()), Json(false));
  EXPECT_EQ(call("restart_app", Json::object()), Json(nullptr));  // answers before the restart
  // The restart follows the answer, so it is polled for: at most 100 waits of 20 ms, about two
  // seconds, ending early once a record appears.
  for (int i = 0; i < 100 && count("process", "restart") == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(count("process", "restart"), 1);
}
