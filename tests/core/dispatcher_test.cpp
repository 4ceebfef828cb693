/*
 * Checks how a command name and its JSON arguments become an answer or an error text. The tests
 * take either the full command table or a small one with throwing handlers, move it into a
 * dispatcher and send calls through one blocking helper, so synchronous and asynchronous commands
 * are driven the same way. The tests that read settings or the crash log create a TestHome first,
 * before any path is looked up or command runs.
 */
#include <gtest/gtest.h>

#include <future>
#include <set>

#include <stdexcept>

#include "commands/table.h"
#include "config.h"
#include "runtime.h"
#include "support/test_home.h"

namespace lumetra::commands {
namespace {

// Turns the callback style of invoke into a plain return value: the callback fills a promise and
// the caller blocks on its future. This works whether the callback runs inside invoke or later on
// another thread. It relies on exactly one callback per call, since a second set_value would throw
// and a missing one would block forever. A payload of nullopt means the call carries no JSON at
// all, which differs from an empty object.
Answer run(const Dispatcher& d, std::string name, std::optional<Json> payload) {
  std::promise<Answer> p;
  auto f = p.get_future();
  d.invoke(Call{std::move(name), std::move(payload)}, [&p](Answer a) { p.set_value(std::move(a)); });
  return f.get();
}

// Compares the whole list by position, so a missing, extra, repeated or misplaced name fails. The
// list is in alphabetical order, and a new command has to be added at its place in it.
TEST(Dispatcher, TheTableHoldsEveryCommandOnceWithItsMode) {
  const auto table = build_command_table();
  const std::vector<std::string_view> expected = {
      "app_log", "center_project_workspace_window_title", "check_for_updates", "compress_error_logs",
      "copy_local_file_to_project", "copy_text_to_clipboard", "create_project", "delete_project",
      "delete_project_files", "download_project_file", "get_auto_launch_status", "get_init_error",
      "get_log_config", "get_migration_result", "get_project", "get_settings", "import_project_script_file",
      "list_project_directories", "list_project_files", "list_project_text_files", "list_projects",
      "lumetra_announcement_list_history", "lumetra_announcement_list_unread",
      "lumetra_announcement_mark_read", "lumetra_auth_create_recharge_handoff", "lumetra_auth_get_state",
      "lumetra_auth_login", "lumetra_auth_login_phone", "lumetra_auth_logout", "lumetra_auth_refresh_session",
      "lumetra_auth_register_email", "lumetra_auth_register_phone", "lumetra_auth_send_login_sms_code",
      "lumetra_auth_send_register_sms_code", "lumetra_auth_validate_token", "lumetra_config_get",
      "lumetra_config_get_select_style", "lumetra_get_base_url", "lumetra_member_create_voice",
      "lumetra_member_get_balance", "lumetra_member_get_consume_pricing_tips",
      "lumetra_member_get_transactions", "lumetra_member_get_voices", "lumetra_notification_list_history",
      "lumetra_notification_list_unread", "lumetra_notification_mark_read",
      "lumetra_notification_stream_start", "lumetra_notification_stream_stop",
      "lumetra_pay_create_wechat_qrcode", "lumetra_pay_query_wechat_order", "lumetra_style_copy_to_custom",
      "lumetra_style_delete_custom", "lumetra_style_list", "lumetra_style_save_custom",
      "lumetra_subscription_close_order", "lumetra_subscription_create_order",
      "lumetra_subscription_get_current", "lumetra_subscription_get_order",
      "lumetra_subscription_list_orders", "lumetra_subscription_list_products", "media_apply_video_label",
      "media_calculate_frame_count", "media_change_audio_speed", "media_concat_videos",
      "media_create_reference_video_from_image_and_audio", "media_extract_audio_track_to_wav",
      "media_extract_first_frame", "media_extract_last_frame", "media_generate_srt_entries",
      "media_get_audio_duration", "media_get_audio_duration_from_filename", "media_get_duration",
      "media_get_file_modified_time_ms", "media_get_tool_paths", "media_get_video_dimensions",
      "media_get_video_metadata", "media_has_audio_stream", "media_merge_images_contact_sheet",
      "media_merge_images_side_by_side", "media_merge_video_with_subtitles",
      "media_pad_audio_to_min_duration", "media_pad_video_to_duration", "media_preprocess_video_for_concat",
      "media_preprocess_video_segments", "media_split_subtitle_text", "media_trim_audio_to_duration",
      "media_trim_video_by_audio_duration", "move_project_file", "open_external", "open_local_path",
      "open_project_directory", "open_projects_root_directory", "pick_directory",
      "process_project_script_text", "read_project_file_bundle", "read_project_module_state",
      "read_project_script_source_file", "read_project_text_file", "read_storyboard_files", "read_storyboard_page",
      "resource_get_status",
      "resource_start_bootstrap", "restart_app", "save_settings", "scan_local_video_files",
      "select_project_script_source_file", "set_auto_launch", "set_log_config", "set_window_theme",
      "update_project", "update_tray_menu", "write_project_module_state", "write_project_text_file",
  };
  // Commands with a sync handler. The loop below checks both directions: a name listed here must
  // have one and a name left out must not, so changing a command's mode means changing this set
  // too.
  const std::set<std::string_view> synchronous = {
      "lumetra_auth_get_state", "lumetra_auth_logout", "lumetra_auth_validate_token", "lumetra_get_base_url",
      "lumetra_notification_stream_start", "lumetra_notification_stream_stop", "media_calculate_frame_count",
      "media_generate_srt_entries", "media_get_audio_duration_from_filename", "media_split_subtitle_text",
  };
  EXPECT_EQ(table.names(), expected);
  for (auto name : expected) {
    const Command* c = table.find(name);
    // A fatal check, because the next line dereferences the pointer.
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->sync != nullptr, synchronous.contains(name)) << name;
  }
}

TEST(Dispatcher, NamesMatchExactly) {
  const Dispatcher d(build_command_table());
  // Near misses of a real name: different case, a trailing space and a bare suffix. The error
  // repeats the name as it was sent, trailing space included, so no trimming or case folding may
  // happen before the lookup.
  for (const char* name : {"Get_settings", "get_settings ", "settings", "GET_SETTINGS"}) {
    auto a = run(d, name, Json::object());
    ASSERT_FALSE(a.has_value()) << name;
    EXPECT_EQ(a.error(), std::string("Command ") + name + " not found");
  }
}

TEST(Dispatcher, ArgumentErrorsAreWrapped) {
  const Dispatcher d(build_command_table());
  // A value of the wrong type: the error names the key and the command, quotes the offending
  // string and gives the expected type.
  auto a = run(d, "media_calculate_frame_count", Json{{"durationSeconds", "two"}});
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(),
            "invalid args `durationSeconds` for command `media_calculate_frame_count`: invalid type: string \"two\", "
            "expected f64");
  // With no JSON payload the error speaks of a bytes payload. An empty object is a different case:
  // FrameCount below expects it to answer null without an error.
  auto bytes = run(d, "media_calculate_frame_count", std::nullopt);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(),
            "invalid args `durationSeconds` for command `media_calculate_frame_count`: command "
            "media_calculate_frame_count expected a value for key durationSeconds but the IPC call used a bytes payload");
  // A negative fps fails while the arguments are read, whereas an fps of 0 is accepted and answers
  // null in FrameCount. Only the start of the text is checked here.
  auto range = run(d, "media_calculate_frame_count", Json{{"durationSeconds", 1}, {"fps", -1}});
  ASSERT_FALSE(range);
  EXPECT_NE(range.error().find("invalid args `fps`"), std::string::npos);
}

// Input that gives no usable count answers null, not an error: a negative duration, an fps of 0,
// and a duration that is null or absent. A duration of 0 still counts as one frame. The last row
// overflows, and the result stops at 4294967295, the largest unsigned 32-bit value, instead of
// wrapping around.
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
  // Compares the serialised text, so the order of the keys is checked along with the default
  // values. The order is not alphabetical, so sorting the keys would break this.
  EXPECT_EQ(a->dump(),
            R"({"showInTray":true,"minimizeToTrayOnClose":true,"launchOnStartup":false,"silentStartup":false,"projectStorageDir":null})");
}

// Covers three places where a handler can throw: directly in a synchronous handler, inside a
// coroutine, and in a blocking job that a coroutine awaits. Each must give the caller an error and
// leave a record in the crash log.
TEST(Dispatcher, ExceptionsAnswerTheirTextAndLeaveACaughtBlockInTheCrashLog) {
  testing::TestHome home;
  CommandTable table;
  table.add_sync("boom", [](const Call&) -> Answer { throw std::runtime_error("sync went wrong"); });
  table.add_async("boom_async", [](Call) -> boost::asio::awaitable<Answer> {
    throw std::runtime_error("async went wrong");
    // Never reached, but the co_return makes this lambda a coroutine. Without it the exception
    // would leave the call itself instead of travelling through the awaitable.
    co_return Json(nullptr);
  });
  table.add_async("boom_job", [](Call) -> boost::asio::awaitable<Answer> {
    auto job = []() -> int { throw std::runtime_error("job went wrong"); };
    // The job's exception does not reach this coroutine as a throw. It comes back as an error in
    // r, whose text already has the "task panicked: " prefix, and the handler passes that text on.
    auto r = co_await runtime::run_blocking(std::move(job));
    co_return r ? Answer(Json(*r)) : Answer(std::unexpected(r.error().text));
  });
  const Dispatcher d(std::move(table));
  const auto crash_log = config::get_crash_log_path();
  EXPECT_EQ(run(d, "boom", Json::object()).error(), "sync went wrong");
  EXPECT_EQ(run(d, "boom_async", Json::object()).error(), "async went wrong");
  EXPECT_EQ(run(d, "boom_job", Json::object()).error(), "task panicked: job went wrong");
  // All three calls have answered by now, so a block has to be in the file before its answer is
  // delivered. The job's record names no command, unlike the other two.
  const std::string text = testing::read_file(crash_log);
  for (const char* line : {"Message: caught exception in command boom: sync went wrong\n",
                           "Message: caught exception in command boom_async: async went wrong\n",
                           "Message: caught exception in a blocking job: job went wrong\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text.substr(0, 3000);
  }
}

}  // namespace
}  // namespace lumetra::commands
