// The notification stream against the development member service's /resource/sse.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <future>

#include "commands/table.h"
#include "crash_reporting.h"
#include "log.h"
#include "platform/headless/headless_host.h"
#include "services/config_values.h"
#include "services/notifications.h"
#include "services/session.h"
#include "services/support/service_env.h"

using namespace lumetra;
using namespace lumetra::services::lumetra;
using lumetra::testing::shared_service;
using namespace std::chrono_literals;

namespace {

// Fixture for the stream tests. The stream works in the background, so tests poll with wait_for()
// over two records: the events the headless host received and the requests the service saw. The
// service is shared between tests and the stream state is global, so setup clears the records and
// teardown stops the stream.
class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    svc = &shared_service();
    svc->reset();
    platform::headless::clear_records();
  }
  // Runs even when an assertion ends the test early; a stream left running would go on
  // reconnecting into the next test.
  void TearDown() override { stop_notification_stream(); }

  // Returns the payloads of one event in the order they were emitted, so an index stands for a
  // position in time.
  std::vector<Json> events(const std::string& name) {
    std::vector<Json> out;
    for (const auto& r : platform::headless::records()) {
      if (r.kind == "event" && r.detail.value("event", "") == name) out.push_back(r.detail["payload"]);
    }
    return out;
  }

  // Checks every 20 ms and once more after the limit, so a change during the last sleep still
  // counts.
  template <class Pred>
  bool wait_for(Pred pred, std::chrono::milliseconds limit = 8000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (pred()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return pred();
  }

  // Each entry is one connection attempt, refused ones included.
  std::vector<Json> sse_requests() {
    std::vector<Json> out;
    for (const auto& r : svc->requests()) {
      if (r["path"] == "/resource/sse") out.push_back(r);
    }
    return out;
  }

  lumetra::testing::TestHome home;
  lumetra::testing::DevService* svc = nullptr;
};

}  // namespace

TEST_F(StreamTest, DeliversNotificationsAndReconnects) {
  EXPECT_EQ(start_notification_stream().error().user_message(), "当前未登录，请先登录");
  lumetra::testing::sign_in(*svc, Json{{"memberId", "1"}, {"region", "CN"}});
  auto generation = start_notification_stream();
  ASSERT_TRUE(generation);
  ASSERT_TRUE(wait_for([&] { return svc->sse_info()["open"] == 1; }));
  ASSERT_TRUE(wait_for([&] { return !events("lumetra:notification-status").empty(); }));
  // The status carries the generation returned by the start call, which lets a listener tell one
  // stream from a later one.
  EXPECT_EQ(events("lumetra:notification-status")[0], (Json{{"generation", *generation}, {"connected", true}}));
  const auto accept = sse_requests().at(0)["headers"];
  bool event_stream = false;
  // Recorded headers are pairs of name and value.
  for (const auto& h : accept) event_stream |= (h[0] == "Accept" && h[1] == "text/event-stream");
  EXPECT_TRUE(event_stream);

  // The four sends hold three frames. The first uses CRLF line ends, the second is of another
  // event type and must be skipped, and the third arrives in two pieces with its JSON split over
  // two data lines, which are joined before parsing.
  svc->sse_send("event: notification\r\ndata: {\"notificationId\":42}\r\n\r\n");
  svc->sse_send("event: message\ndata: {\"notificationId\":1}\n\n");
  svc->sse_send("event: notification\nid: 7\ndata: {\"notificationId\":\n");
  svc->sse_send("data: \"x\"}\n\n");
  ASSERT_TRUE(wait_for([&] { return events("lumetra:notification").size() >= 2; }));
  const auto got = events("lumetra:notification");
  // The number 42 is delivered as text, and without an id line eventId is null. The skipped
  // frame's id 1 does not appear between the two.
  EXPECT_EQ(got[0], (Json{{"notificationId", "42"}, {"eventId", nullptr}}));
  EXPECT_EQ(got[1], (Json{{"notificationId", "x"}, {"eventId", "7"}}));

  // The service closes the stream: status false, and a new connection about a second later (timed
  // from the close: the time the events above took is no part of the wait).
  const auto closed_at =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  svc->sse_close();
  ASSERT_TRUE(wait_for([&] { return sse_requests().size() >= 2; }));
  const auto reqs = sse_requests();
  const auto statuses = events("lumetra:notification-status");
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_EQ(statuses[1]["connected"], false);
  // The service's "at" and closed_at are both wall-clock milliseconds, so they can be subtracted
  // directly.
  const auto gap = reqs[1]["at"].get<std::int64_t>() - static_cast<std::int64_t>(closed_at);
  // Accepts a wait of 400 to 1600 ms, which leaves room for a slow machine.
  EXPECT_NEAR(gap, 1000, 600);
  ASSERT_TRUE(wait_for([&] { return svc->sse_info()["open"] == 1; }));
}

TEST_F(StreamTest, RefusalsBackOffAndStaleStopsAreIgnored) {
  const auto log_dir = home.path() / "logs";
  std::filesystem::create_directories(log_dir);
  log::set_max_level(log::Level::Info);
  ASSERT_TRUE(log::add_file_target(log_dir, "stream"));
  lumetra::testing::sign_in(*svc, Json{{"memberId", "1"}, {"region", "CN"}});
  // Without "times" this refusal is given once; the next rule then covers two attempts, and after
  // that the real stream answers.
  svc->script(Json{{"path", "/resource/sse"}, {"status", 401}, {"body", "no"}});
  svc->script(Json{{"path", "/resource/sse"}, {"status", 503}, {"body", "busy"}, {"times", 2}});
  auto first = start_notification_stream();
  ASSERT_TRUE(first);
  // 401, 503, 503, then the real stream: waits of 1, 2 and 4 seconds between the attempts.
  ASSERT_TRUE(wait_for([&] { return svc->sse_info()["open"] == 1; }, 15000ms));
  const auto reqs = sse_requests();
  // Four attempts leave three gaps. The waits add up to 7 seconds, close to the default limit of
  // 8, hence the longer limit above.
  ASSERT_EQ(reqs.size(), 4u);
  std::vector<std::int64_t> gaps;
  for (std::size_t i = 1; i < reqs.size(); ++i) gaps.push_back(reqs[i]["at"].get<std::int64_t>() - reqs[i - 1]["at"].get<std::int64_t>());
  // The wait doubles after each failure, whatever the status code; a 401 is retried like a 503.
  EXPECT_NEAR(gaps[0], 1000, 600);
  EXPECT_NEAR(gaps[1], 2000, 600);
  EXPECT_NEAR(gaps[2], 4000, 600);
  // The connected status follows the stream's opening.
  ASSERT_TRUE(wait_for([&] { return events("lumetra:notification-status").size() >= 4; }));
  const auto statuses = events("lumetra:notification-status");
  ASSERT_GE(statuses.size(), 4u);
  // Each of the three refusals reports its own disconnected status, although no connection had
  // been up.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(statuses[i]["connected"], false);
  EXPECT_EQ(statuses[3]["connected"], true);
  // Needed before reading the file, so that lines still waiting to be written are in it.
  log::flush();
  const std::string logged = lumetra::testing::read_file(log_dir / "stream.log");
  EXPECT_NE(logged.find("Lumetra notification SSE disconnected: 通知 SSE 连接失败: 401 Unauthorized"), std::string::npos);

  // A second start supersedes the first; a stop of the first generation changes nothing.
  auto second = start_notification_stream();
  ASSERT_TRUE(second);
  // Generations count up by one with each start.
  EXPECT_EQ(*second, *first + 1);
  // The caller holds an outdated generation, so the running stream must be left alone. This lets a
  // late stop arrive after a restart without harm.
  stop_notification_stream_if_current(*first);
  EXPECT_EQ(current_notification_stream_generation(), *second);
  // A fifth request but only one open connection: the first stream was closed when the second took
  // over.
  ASSERT_TRUE(wait_for([&] { return sse_requests().size() == 5u && svc->sse_info()["open"] == 1; }));
  const auto count = events("lumetra:notification-status").size();
  stop_notification_stream_if_current(*second);
  // Stopping moves the generation on as well, so work still running for the old one can see that
  // it is outdated.
  EXPECT_NE(current_notification_stream_generation(), *second);
  ASSERT_TRUE(wait_for([&] { return svc->sse_info()["open"] == 0; }));
  // Something that must not happen cannot be polled for, so the test waits a fixed time and then
  // compares the count.
  std::this_thread::sleep_for(300ms);
  // A stopped stream reports nothing more.
  EXPECT_EQ(events("lumetra:notification-status").size(), count);
  // The log file lies in this test's home folder, so logging must let go of it before the test
  // ends.
  log::reset_targets();
}

// Frames are handed straight to the emitter, so this test needs neither a session nor a
// connection.
TEST_F(StreamTest, PayloadIdsMustBeUnsignedIntegersOrTexts) {
  const auto log_dir = home.path() / "logs";
  std::filesystem::create_directories(log_dir);
  log::set_max_level(log::Level::Info);
  ASSERT_TRUE(log::add_file_target(log_dir, "payloads"));
  // A negative number, a fraction, null and an object are all refused as ids. Each gives a warning
  // and no event.
  for (const char* id : {"-1", "1.5", "null", "{}"}) {
    emit_notification_sse_frame(std::string("event: notification\ndata: {\"notificationId\":") + id + "}");
  }
  emit_notification_sse_frame("event: notification\ndata: {\"other\":1}");
  EXPECT_TRUE(events("lumetra:notification").empty());
  // Any text is accepted, even an empty one, and it is passed on without trimming.
  emit_notification_sse_frame("event: notification\ndata: {\"notificationId\":\"\"}");
  emit_notification_sse_frame("event: notification\ndata: {\"notificationId\":\" 9 \"}");
  EXPECT_EQ(events("lumetra:notification"),
            (std::vector<Json>{Json{{"notificationId", ""}, {"eventId", nullptr}}, Json{{"notificationId", " 9 "}, {"eventId", nullptr}}}));
  log::flush();
  const std::string logged = lumetra::testing::read_file(log_dir / "payloads.log");
  std::size_t warnings = 0;
  for (auto pos = logged.find("Ignoring Lumetra notification SSE payload without notificationId"); pos != std::string::npos;
       pos = logged.find("Ignoring Lumetra notification SSE payload without notificationId", pos + 1)) {
    ++warnings;
  }
  // Four ids of the wrong kind and one payload without the key make five warnings; the two texts
  // add none.
  EXPECT_EQ(warnings, 5u) << logged;
  log::reset_targets();
}

TEST_F(StreamTest, LogoutDeletesTheSessionStopsTheStreamAndForgetsTheCrashReportUser) {
  lumetra::testing::sign_in(*svc, Json{{"memberId", "7"}, {"region", "CN"}});
  // Sets the crash report user up front, so that its absence after logout shows it was removed and
  // not just never set.
  crash_reporting::set_sentry_user_from_auth_info(Json{{"memberId", "7"}, {"region", "CN"}});
  ASSERT_TRUE(start_notification_stream());
  ASSERT_TRUE(wait_for([&] { return svc->sse_info()["open"] == 1; }));
  const auto file = auth_state_file_path();
  ASSERT_TRUE(std::filesystem::exists(file));
  const commands::Dispatcher d(commands::build_command_table());
  // The answer comes through a callback; the promise turns that into a wait, so the checks below
  // run after logout has finished.
  std::promise<commands::Answer> done;
  d.invoke(commands::Call{"lumetra_auth_logout", Json::object()}, [&](commands::Answer a) { done.set_value(std::move(a)); });
  const auto answer = done.get_future().get();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json(nullptr));
  EXPECT_FALSE(std::filesystem::exists(file));
  // The connection closes in the background and may outlast the answer, so this is polled while
  // the file is checked at once.
  EXPECT_TRUE(wait_for([&] { return svc->sse_info()["open"] == 0; }));
  const Json scope = crash_reporting::current_scope();
  EXPECT_FALSE(scope.contains("user"));
  EXPECT_EQ(scope["tags"]["accountRegion"], "anonymous");
  // With the session gone, a new start is refused just as it is before the first sign-in.
  EXPECT_EQ(start_notification_stream().error().user_message(), "当前未登录，请先登录");
}

TEST(SseFrames, FramingAndPayloadRules) {
  SseFrameBuffer buffer;
  // Nothing is returned until a blank line ends the frame; the piece is kept and joined with the
  // next one.
  EXPECT_TRUE(buffer.feed("event: noti").empty());
  auto frames = buffer.feed("fication\ndata: {}\n\nrest");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], "event: notification\ndata: {}");
  // "rest" is still held from the feed before, so adding kMaxSseBuffer more characters passes the
  // limit by four.
  EXPECT_TRUE(buffer.feed(std::string(kMaxSseBuffer, 'x')).empty());
  // The oversized buffer was dropped, "rest" included.
  frames = buffer.feed("a\n\n");
  ASSERT_EQ(frames.size(), 1u);
  // Only the new text is in the frame, and the buffer goes on working after the drop.
  EXPECT_EQ(frames[0], "a");

  EXPECT_EQ(normalize_announcement_response(Json{{"rows", {{{"announcementId", 5}}}}, {"total", 1}}).dump(),
            R"({"rows":[{"announcementId":"5"}],"total":1})");
  EXPECT_EQ(normalize_announcement_response(Json::array({Json{{"announcementId", -2}}})).dump(), R"([{"announcementId":"-2"}])");
  // A "rows" that is not an array is left as it is instead of failing.
  EXPECT_EQ(normalize_announcement_response(Json{{"rows", 1}}).dump(), R"({"rows":1})");
}
