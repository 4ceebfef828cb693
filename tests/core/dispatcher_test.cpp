#include <gtest/gtest.h>

#include <future>

#include "commands/table.h"
#include "support/test_home.h"

namespace lumetra::commands {
namespace {

Answer run(const Dispatcher& d, std::string name, std::optional<Json> payload) {
  std::promise<Answer> p;
  auto f = p.get_future();
  d.invoke(Call{std::move(name), std::move(payload)}, [&p](Answer a) { p.set_value(std::move(a)); });
  return f.get();
}

TEST(Dispatcher, NamesMatchExactly) {
  const Dispatcher d(build_command_table());
  for (const char* name : {"Get_settings", "get_settings ", "settings", "GET_SETTINGS"}) {
    auto a = run(d, name, Json::object());
    ASSERT_FALSE(a.has_value()) << name;
    EXPECT_EQ(a.error(), std::string("Command ") + name + " not found");
  }
}

TEST(Dispatcher, ArgumentErrorsAreWrapped) {
  const Dispatcher d(build_command_table());
  auto a = run(d, "media_calculate_frame_count", Json{{"durationSeconds", "two"}});
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(),
            "invalid args `durationSeconds` for command `media_calculate_frame_count`: invalid type: string \"two\", "
            "expected f64");
  auto bytes = run(d, "media_calculate_frame_count", std::nullopt);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(),
            "invalid args `durationSeconds` for command `media_calculate_frame_count`: command "
            "media_calculate_frame_count expected a value for key durationSeconds but the IPC call used a bytes payload");
  auto range = run(d, "media_calculate_frame_count", Json{{"durationSeconds", 1}, {"fps", -1}});
  ASSERT_FALSE(range);
  EXPECT_NE(range.error().find("invalid args `fps`"), std::string::npos);
}

TEST(Dispatcher, FrameCount) {
  const Dispatcher d(build_command_table());
  struct Case {
    Json args;
    Json expected;
  } cases[] = {
      {Json{{"durationSeconds", 2.0}}, 49},
      {Json{{"durationSeconds", 1.0}, {"fps", 25}}, 25},
      {Json{{"durationSeconds", 0}}, 1},
      {Json{{"durationSeconds", -1}}, nullptr},
      {Json{{"durationSeconds", 1}, {"fps", 0}}, nullptr},
      {Json{{"durationSeconds", nullptr}}, nullptr},
      {Json::object(), nullptr},
      {Json{{"durationSeconds", 1e12}}, 4294967295u},
  };
  for (const auto& c : cases) {
    auto a = run(d, "media_calculate_frame_count", c.args);
    ASSERT_TRUE(a) << c.args.dump();
    EXPECT_EQ(*a, c.expected) << c.args.dump();
  }
}

TEST(Dispatcher, AsyncCommandsAnswerThroughTheRuntime) {
  testing::TestHome home;
  const Dispatcher d(build_command_table());
  auto a = run(d, "get_settings", Json::object());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->dump(),
            R"({"showInTray":true,"minimizeToTrayOnClose":true,"launchOnStartup":false,"silentStartup":false,"projectStorageDir":null})");
}

}  // namespace
}  // namespace lumetra::commands
