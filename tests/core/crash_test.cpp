// Crash hook and crash reporting: the crash.log block end to end (forced crashes in lumetra-invoke),
// the event sent to a local Sentry-protocol listener, and the user/tag rules.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <regex>
#include <string>
#include <thread>

#include "app.h"
#include "crash_reporting.h"
#include "support/test_home.h"

namespace fs = std::filesystem;
using namespace lumetra;
using lumetra::testing::invoke;
using lumetra::testing::read_file;

namespace {

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
  return n;
}

class CrashHookTest : public ::testing::Test {
 protected:
  lumetra::testing::TestHome home;
  fs::path crash_log = home.config_dir() / "crash.log";
  // mode picks the kind of crash. The command itself is harmless and only gives the program
  // something to run.
  lumetra::testing::InvokeResult crash(const std::string& mode) {
    return invoke("get_log_config", "{}", {{"LUMETRA_TEST_FORCE_CRASH", mode}});
  }
};

TEST_F(CrashHookTest, UncaughtExceptionAppendsTheBlockAndPrintsItsPath) {
  auto r = crash("exception");
  EXPECT_NE(r.exit_code, 0);
  const std::string block = read_file(crash_log);
  const std::string eq(80, '='), dash(40, '-');
  // The pattern spans the block from its leading empty line to the closing ruler, so an extra,
  // missing or reordered line fails the match. Paths, times and positions are left open, while the
  // main thread must carry ID 1.
  const std::regex shape(
      "^\n" + eq + "\n\\[CRASH REPORT\\] \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}\n" + eq + "\n\n" + dash +
      "\nSystem Information\n" + dash +
      "\nOS: linux \\(unix\\)\nArch: x86_64\nApp Version: 3\\.3\\.2\nWorking Dir: [^\n]+\n"
      "Thread: main \\(ID: ThreadId\\(1\\)\\)\n\n" +
      dash + "\nError Details\n" + dash + "\nMessage: forced crash for testing\n\nLocation: File: [^\n]+\n {9}Line: \\d+\n {9}Column: \\d+\n\n" +
      dash + "\nStack Trace \\(Backtrace\\)\n" + dash + "\n(.+\n)+\n" + eq + "\n$");
  EXPECT_TRUE(std::regex_match(block, shape)) << block;
  // The throw site is in the trace and names the location.
  EXPECT_NE(block.find("tools/invoke/main.cpp:"), std::string::npos);
  // The first digit must be 1 to 9, so a line number of 0 does not pass as a location.
  EXPECT_TRUE(std::regex_search(block, std::regex("\nLocation: File: [^\n]*tools/invoke/main\.cpp\n {9}Line: [1-9]")))
      << block;
  // Standard error: an empty line, the path, then the block itself.
  EXPECT_NE(r.err.find("\nCrash log saved to: " + crash_log.string() + "\n" + block), std::string::npos) << r.err;
  // The block must reach standard error once, even though the search above would also accept a
  // repeat.
  EXPECT_EQ(count_of(r.err, "[CRASH REPORT] "), 1u);
}

TEST_F(CrashHookTest, SecondCrashAppendsAfterTheFirst) {
  crash("exception");
  const std::string first = read_file(crash_log);
  crash("signal");
  const std::string both = read_file(crash_log);
  // An unchanged prefix proves that the file was appended to and not rewritten. It is an assertion
  // because first.size() is then used as the offset at which the second block begins.
  ASSERT_TRUE(both.starts_with(first));
  EXPECT_EQ(count_of(both, "[CRASH REPORT] "), 2u);
  EXPECT_NE(both.find("Message: fatal signal 11 (SIGSEGV)", first.size()), std::string::npos) << both;
}

TEST_F(CrashHookTest, SignalAndWorkerThreadCrashesEachWriteOneBlock) {
  auto r = crash("signal");
  EXPECT_NE(r.exit_code, 0);
  std::string text = read_file(crash_log);
  EXPECT_EQ(count_of(text, "[CRASH REPORT] "), 1u);
  EXPECT_NE(text.find("Message: fatal signal 11 (SIGSEGV)"), std::string::npos) << text;

  // Removing the log gives the next crash a fresh file, so the count below belongs to the worker
  // thread alone.
  fs::remove(crash_log);
  r = crash("thread");
  text = read_file(crash_log);
  EXPECT_EQ(count_of(text, "[CRASH REPORT] "), 1u) << text;  // the abort that follows is the same crash
  EXPECT_NE(text.find("Message: forced crash on a worker thread"), std::string::npos);
  // The ID is left open because it depends on how many threads were started before, unlike the
  // fixed 1 of the main thread.
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(\nThread: unnamed \(ID: ThreadId\(\d+\)\)\n)"))) << text;
}

// The fault comes from an exhausted stack, where a signal handler needs a stack of its own to run
// at all. The block's presence shows that the report can still be made in that state.
TEST_F(CrashHookTest, StackOverflowOnAWorkerThreadWritesOneSmallBlock) {
  auto r = crash("overflow");
  EXPECT_NE(r.exit_code, 0);
  const std::string text = read_file(crash_log);
  // Failure output is cut to 2000 characters here and below, since a broken run could print an
  // enormous trace.
  EXPECT_EQ(count_of(text, "[CRASH REPORT] "), 1u) << r.err.substr(0, 2000);
  EXPECT_NE(text.find("Message: fatal signal 11 (SIGSEGV)"), std::string::npos) << text.substr(0, 2000);
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(\nThread: unnamed \(ID: ThreadId\(\d+\)\)\n)"))) << text.substr(0, 2000);
  // The limit is 163840 bytes for the whole block, so the trace has to be cut off long before the
  // recursion's full depth.
  EXPECT_LT(text.size(), 160u * 1024);  // tens of thousands of frames, a bounded trace
}

// A thrown int has no what() text, so the report falls back to naming the type.
TEST_F(CrashHookTest, NonExceptionPayloadIsDescribedByItsType) {
  crash("value");
  EXPECT_NE(read_file(crash_log).find("\nMessage: uncaught exception of type int\n"), std::string::npos)
      << read_file(crash_log);
}

TEST_F(CrashHookTest, UnwritableCrashLogStillPrintsTheBlock) {
  // This run has to come first. Under the claim rules an unmarked directory holding unrelated
  // entries is refused, and the crash would then not be what the test observes.
  ASSERT_EQ(invoke("get_log_config", "{}").exit_code, 0);  // claims the configuration directory
  fs::create_directories(crash_log);  // a directory cannot be opened for appending
  auto r = crash("exception");
  // No file was written, so no saved path may be announced, yet the block must still appear on
  // standard error.
  EXPECT_EQ(r.err.find("Crash log saved to: "), std::string::npos);
  EXPECT_NE(r.err.find("[CRASH REPORT] "), std::string::npos);
  EXPECT_NE(r.err.find("Message: forced crash for testing"), std::string::npos);
}

// Serves as the control for the other tests: the same command without the switch succeeds and
// creates no log, so the crashes seen elsewhere come from the switch.
TEST_F(CrashHookTest, NoCrashWithoutTheTestSwitch) {
  auto r = invoke("get_log_config", "{}");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(fs::exists(crash_log));
}

// One HTTP request on 127.0.0.1, answered 200.
class Listener {
 public:
  // Begins serving in the background before the constructor returns, so the port can be given to
  // the crashing program straight away and request() only has to collect the result.
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname reads back below. Parallel test
    // runs therefore do not compete for a fixed number.
    addr.sin_port = 0;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(listen(fd_, 4), 0);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // This starts last because serve_one polls fd_ at once and needs it to be listening already.
    request_ = std::async(std::launch::async, [this] { return serve_one(); });
  }
  ~Listener() { close(fd_); }
  int port() const { return port_; }
  // Call this once per listener, since get() empties the future. An empty string means that no
  // request came in time.
  std::string request() { return request_.wait_for(std::chrono::seconds(20)) == std::future_status::ready ? request_.get() : ""; }

 private:
  std::string serve_one() {
    pollfd p{fd_, POLLIN, 0};
    // The bounded wait ends the task even when the program never connects, so a failing test does
    // not hang.
    if (poll(&p, 1, 20000) <= 0) return "";
    const int c = accept(fd_, nullptr, nullptr);
    if (c < 0) return "";
    std::string data;
    char buf[4096];
    // npos means that the headers have not fully arrived. After that, want holds the total number
    // of bytes to read, headers included.
    std::size_t want = std::string::npos;
    while (true) {
      pollfd q{c, POLLIN, 0};
      if (poll(&q, 1, 10000) <= 0) break;
      const ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      data.append(buf, static_cast<std::size_t>(n));
      // The search covers everything received so far, because the blank line may be split between
      // two reads.
      const auto head_end = data.find("\r\n\r\n");
      if (head_end != std::string::npos && want == std::string::npos) {
        std::smatch m;
        const std::string head = data.substr(0, head_end);
        if (std::regex_search(head, m, std::regex("Content-Length: (\\d+)", std::regex::icase))) {
          // The 4 accounts for the blank line's own bytes: headers ending at offset 200 with a
          // length of 50 give 254.
          want = head_end + 4 + std::stoul(m[1]);
        } else {
          // Without a length header the body is taken as empty, so reading stops at the end of the
          // headers.
          want = head_end + 4;
        }
      }
      if (want != std::string::npos && data.size() >= want) break;
    }
    // The declared length of 2 matches the "{}" body, so the sender receives a complete answer
    // before the connection closes.
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
    (void)!write(c, reply.data(), reply.size());
    close(c);
    return data;
  }
  int fd_ = -1;
  int port_ = 0;
  // Being declared last, this is destroyed first, and a future from std::async waits in its
  // destructor for its task. The other members therefore still exist while serve_one finishes.
  std::future<std::string> request_;
};

TEST_F(CrashHookTest, CrashIsSentAsAnEnvelopeWhenADestinationIsConfigured) {
  // The listener has to exist before the program runs, because its port becomes part of the
  // destination.
  Listener listener;
  const std::string key = "0123456789abcdef0123456789abcdef";
  // The key and the project number in this address must come back in the request, as the
  // sentry_key value and in the /api/42/envelope/ path.
  const std::string dsn = "http://" + key + "@127.0.0.1:" + std::to_string(listener.port()) + "/42";
  auto r = invoke("get_log_config", "{}", {{"LUMETRA_TEST_FORCE_CRASH", "exception"}, {"LUMETRA_TEST_SENTRY_DSN", dsn}});
  EXPECT_NE(r.exit_code, 0);
  const std::string request = listener.request();
  ASSERT_FALSE(request.empty());
  EXPECT_TRUE(request.starts_with("POST /api/42/envelope/ HTTP/1.1\r\n")) << request.substr(0, 200);
  EXPECT_NE(request.find("sentry_key=" + key), std::string::npos);
  EXPECT_NE(request.find("application/x-sentry-envelope"), std::string::npos);

  const std::string body = request.substr(request.find("\r\n\r\n") + 4);
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Only text ended by a newline is collected. The three expected lines are the envelope header,
  // the item header and the event, so an event without its final newline would leave just two.
  for (auto end = body.find('\n'); end != std::string::npos; start = end + 1, end = body.find('\n', start)) {
    lines.push_back(body.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 3u) << body;
  const Json header = Json::parse(lines[0]);
  const Json item = Json::parse(lines[1]);
  const Json event = Json::parse(lines[2]);
  EXPECT_EQ(header["dsn"], dsn);
  EXPECT_EQ(header["event_id"], event["event_id"]);
  EXPECT_EQ(item["type"], "event");
  // The length counts the bytes of the event line without its newline. A wrong value would make a
  // receiver cut the event in the wrong place.
  EXPECT_EQ(item["length"], lines[2].size());
  EXPECT_EQ(event["level"], "fatal");
  EXPECT_EQ(event["release"], "lumetra@3.3.2");
  EXPECT_EQ(event["tags"]["distribution"], "cn");
  EXPECT_EQ(event["tags"]["appVersion"], "3.3.2");
  EXPECT_TRUE(event["tags"].contains("identifier"));
  EXPECT_TRUE(event["tags"].contains("updateEndpoint"));
  EXPECT_EQ(event["exception"]["values"][0]["value"], "forced crash for testing");
  EXPECT_FALSE(event["exception"]["values"][0]["stacktrace"]["frames"].empty());
  // No account was loaded in this run, so the event must not carry even an empty user entry.
  EXPECT_FALSE(event.contains("user"));
  // The crash block is written whether or not the report goes out.
  EXPECT_NE(read_file(crash_log).find("[CRASH REPORT] "), std::string::npos);
}

TEST(CrashReportingTest, OptionsAndEditionTags) {
  const auto options = crash_reporting::sentry_monitoring_options();
  EXPECT_EQ(options.release, "lumetra@3.3.2");
  // A rate of 1.0 keeps every error event, while 0.0 for traces turns performance tracing off.
  EXPECT_EQ(options.sample_rate, 1.0);
  EXPECT_EQ(options.traces_sample_rate, 0.0);
  EXPECT_FALSE(options.send_default_pii);
  const auto tags = crash_reporting::sentry_distribution_tags();
  std::vector<std::string> keys;
  for (const auto& [k, v] : tags) keys.push_back(k);
  // Comparing the whole key list also catches an added tag, which lookups by name would miss.
  EXPECT_EQ(keys, (std::vector<std::string>{"appVersion", "distribution", "identifier", "updateEndpoint"}));
  EXPECT_EQ(tags.at("distribution"), "cn");
  EXPECT_EQ(tags.at("appVersion"), "3.3.2");
  EXPECT_TRUE(tags.at("updateEndpoint").ends_with("/lumetra/version-v3.json"));
}

// A numeric ID becomes text, and values are trimmed. An empty memberId still hides member_id,
// whereas an empty username lets userName take its place. A boolean ID is dropped but the name is
// kept, and username wins over nickname. Regions are trimmed and upper-cased, and of the values
// tried only cn and en are accepted.
TEST(CrashReportingTest, UserAndRegionFromUserInfo) {
  using crash_reporting::SentryUser;
  struct Case {
    const char* info;
    std::optional<SentryUser> user;
    std::optional<std::string> region;
  };
  const Case cases[] = {
      {R"({"memberId":12345,"nickname":"  Ann  "})", SentryUser{"12345", "Ann"}, std::nullopt},
      {R"({"memberId":"","member_id":"7"})", std::nullopt, std::nullopt},
      {R"({"member_id":" 7 ","username":"","userName":"bob"})", SentryUser{"7", "bob"}, std::nullopt},
      {R"({"memberId":true,"username":"u","nickname":"n"})", SentryUser{std::nullopt, "u"}, std::nullopt},
      {R"({"region":" cn "})", std::nullopt, "CN"},
      {R"({"region":"en","memberId":"m"})", SentryUser{"m", std::nullopt}, "EN"},
      {R"({"region":"US"})", std::nullopt, std::nullopt},
      {R"({"region":1})", std::nullopt, std::nullopt},
      {R"([1,2])", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const Json info = Json::parse(c.info);
    EXPECT_EQ(crash_reporting::sentry_user_from_auth_info(info), c.user) << c.info;
    EXPECT_EQ(crash_reporting::sentry_account_region(info), c.region) << c.info;
  }
}

TEST(CrashReportingTest, SetUserReplacesTheUserAndRegionTag) {
  crash_reporting::set_sentry_user_from_auth_info(Json::parse(R"({"memberId":"9","username":"zoe","region":"cn"})"));
  Json scope = crash_reporting::current_scope();
  EXPECT_EQ(scope["user"], Json::parse(R"({"id":"9","username":"zoe"})"));
  EXPECT_EQ(scope["tags"]["accountRegion"], "CN");

  // This input holds neither an ID nor a name, so the earlier user must vanish. The unrecognised
  // region sets the tag to "anonymous" and does not leave the old "CN" behind.
  crash_reporting::set_sentry_user_from_auth_info(Json::parse(R"({"region":"US"})"));
  scope = crash_reporting::current_scope();
  EXPECT_FALSE(scope.contains("user"));
  EXPECT_EQ(scope["tags"]["accountRegion"], "anonymous");

  // A user is set first so that the empty call after it has something to clear.
  crash_reporting::set_sentry_user_from_auth_info(Json::parse(R"({"memberId":"9","region":"EN"})"));
  crash_reporting::set_sentry_user_from_auth_info(std::nullopt);
  scope = crash_reporting::current_scope();
  EXPECT_FALSE(scope.contains("user"));
  EXPECT_EQ(scope["tags"]["accountRegion"], "anonymous");
}

TEST(CrashReportingTest, ASignedOutStartTagsTheRegionAnonymous) {
  // Leaves a user and region in the scope, so the signed-out start has to overwrite them and
  // cannot pass on a blank scope.
  crash_reporting::set_sentry_user_from_auth_info(Json::parse(R"({"memberId":"9","region":"cn"})"));
  app::Framework signed_out;
  // The loader is a replaceable function, which lets the test supply a saved account, or none,
  // without touching storage.
  signed_out.load_saved_user_info = [] { return std::optional<Json>(); };
  app::apply_saved_user(signed_out);
  Json scope = crash_reporting::current_scope();
  EXPECT_FALSE(scope.contains("user"));
  EXPECT_EQ(scope["tags"]["accountRegion"], "anonymous");

  app::Framework signed_in;
  signed_in.load_saved_user_info = [] { return std::optional<Json>(Json::parse(R"({"memberId":"9","region":"en"})")); };
  app::apply_saved_user(signed_in);
  EXPECT_EQ(crash_reporting::current_scope()["tags"]["accountRegion"], "EN");
  // The scope is shared by the whole process, so it is cleared here for the tests that follow.
  crash_reporting::set_sentry_user_from_auth_info(std::nullopt);
}

TEST(CrashReportingTest, BlockLayoutAndTimestamp) {
  crash_reporting::CrashDetails d;
  d.timestamp = "2024-01-15 17:01:13.123";
  d.system_info = "OS: linux (unix)\nArch: x86_64\nApp Version: 3.3.2\nWorking Dir: /w\nThread: main (ID: ThreadId(1))";
  d.message = "boom";
  d.file = "src/a.cpp";
  d.line = 7;
  d.column = 9;
  // The trace already ends in a newline and the formatter adds another, which produces the empty
  // line before the closing ruler.
  d.stack_trace = " 0# f\n 1# g\n";
  const std::string eq(80, '='), dash(40, '-');
  EXPECT_EQ(crash_reporting::format_crash_block(d),
            "\n" + eq + "\n[CRASH REPORT] 2024-01-15 17:01:13.123\n" + eq + "\n\n" + dash + "\nSystem Information\n" +
                dash + "\n" + d.system_info + "\n\n" + dash + "\nError Details\n" + dash +
                "\nMessage: boom\n\nLocation: File: src/a.cpp\n         Line: 7\n         Column: 9\n\n" + dash +
                "\nStack Trace (Backtrace)\n" + dash + "\n 0# f\n 1# g\n\n" + eq + "\n");

  const std::string ts = crash_reporting::crash_timestamp(std::chrono::system_clock::now());
  // Only the form is checked, since the value depends on the current time.
  EXPECT_TRUE(std::regex_match(ts, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})"))) << ts;
}

}  // namespace
