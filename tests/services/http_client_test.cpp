// The HTTP client against the development member service on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "services/support/dev_service.h"
#include "support/test_home.h"
#include "util/http_client.h"

using namespace lumetra;
using namespace lumetra::util::http;

namespace {

// The service picks a port, and its destructor gives the port up when the function returns.
// Connecting to it should then be refused.
int closed_port() {
  // A port that was just free: nobody listens there.
  lumetra::testing::DevService s;
  return s.port();
}

}  // namespace

TEST(HttpClient, GetPostHeadersAndBody) {
  lumetra::testing::DevService svc;
  Client client({.timeout = std::chrono::seconds(10)});
  Request r;
  r.method = Method::Post;
  r.url = svc.base_url() + "/member/auth/login";
  r.headers = {{"Content-Type", "application/json"}, {"X-First", "1"}, {"X-Second", "2"}};
  // These are credentials the development service accepts without any scripting.
  r.body = R"({"username":"demo","password":"demo123"})";
  auto out = client.perform(r);
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_EQ(out->status, 200);
  EXPECT_NE(out->body.find("\"token\""), std::string::npos);
  ASSERT_TRUE(out->header("content-type"));
  auto seen = svc.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["body"], *r.body);
  // Names are collected in the order received, so comparing the two iterators checks that headers
  // go out in the order given.
  std::vector<std::string> names;
  for (auto& h : seen[0]["headers"]) names.push_back(h[0]);
  auto first = std::find(names.begin(), names.end(), "X-First");
  auto second = std::find(names.begin(), names.end(), "X-Second");
  ASSERT_NE(first, names.end());
  EXPECT_LT(first, second);
  // An Expect header would make the client wait for an interim reply before sending the body, so
  // none may be added to a POST.
  EXPECT_EQ(std::find(names.begin(), names.end(), "Expect"), names.end());
}

// Each block provokes one kind of failure. Callers tell them apart by the phase, so the separate
// kinds must not be merged.
TEST(HttpClient, FailurePhases) {
  lumetra::testing::DevService svc;
  Client client;
  {
    Request r;
    r.url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/x";
    auto out = client.perform(r);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().phase, ErrorPhase::Connect);
  }
  {
    // The reply would come after 3000 ms but the request allows 400, so time runs out before any
    // status arrives. That is Timeout, not Read.
    svc.script(Json{{"path", "/slow"}, {"delayMs", 3000}, {"status", 200}, {"body", "late"}});
    Request r;
    r.url = svc.base_url() + "/slow";
    r.timeout = std::chrono::milliseconds(400);
    auto out = client.perform(r);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().phase, ErrorPhase::Timeout);
  }
  {
    // The connection is made and then closed without a reply, hence Request and not Connect.
    svc.script(Json{{"path", "/drop"}, {"drop", true}});
    Request r;
    r.url = svc.base_url() + "/drop";
    auto out = client.perform(r);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().phase, ErrorPhase::Request);
  }
  {
    Request r;
    // A malformed URL is reported as an ordinary error in the same phase as a dropped request; it
    // does not throw.
    r.url = "not a url";
    auto out = client.perform(r);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().phase, ErrorPhase::Request);
  }
}

TEST(HttpClient, StreamsChunksAndTimesOutWhileReading) {
  lumetra::testing::TestHome home;
  lumetra::testing::DevService svc;
  Client client;
  // The stream answers its status at once and then stays open: a time-out now happens after the status.
  svc.set_state(Json{{"sessions", {{"tok", "demo"}}}});
  Request r;
  r.url = svc.base_url() + "/resource/sse";
  r.headers = {{"Authorization", "Bearer tok"}};
  // The limit covers the whole exchange, so it strikes while the open stream is being read.
  r.timeout = std::chrono::milliseconds(800);
  std::atomic<long> head_status{0};
  std::string chunks;
  r.on_head = [&](const Response& h) {
    head_status = h.status;
    return true;
  };
  r.on_data = [&](std::string_view c) {
    chunks.append(c);
    return true;
  };
  auto out = client.perform(r);
  ASSERT_FALSE(out);
  // Since the status had arrived, the phase is Read; only timed_out tells this from other read
  // failures.
  EXPECT_EQ(out.error().phase, ErrorPhase::Read);
  EXPECT_TRUE(out.error().timed_out);
  EXPECT_EQ(head_status.load(), 200);
  EXPECT_NE(chunks.find(": connected"), std::string::npos);

  // Cancelling ends an open stream promptly.
  Request c;
  c.url = r.url;
  c.headers = r.headers;
  // The flag is shared: the request and the callback hold the same object, so setting it from
  // inside the callback reaches the running transfer.
  c.cancel = std::make_shared<CancelFlag>();
  auto flag = c.cancel;
  // Cancelling once the head has arrived makes sure that the stream is really open at that moment.
  c.on_head = [flag](const Response&) {
    flag->cancel();
    return true;
  };
  auto cancelled = client.perform(c);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().phase, ErrorPhase::Cancelled);

  // A body can go straight into a file.
  Request f;
  f.url = svc.base_url() + "/client/config/pay_order_prices";
  f.output_file = home.path() / "out.json";
  std::uint64_t progressed = 0;
  f.on_progress = [&](std::uint64_t got, std::optional<std::uint64_t>) { progressed = got; };
  auto saved = client.perform(f);
  ASSERT_TRUE(saved) << saved.error().text;
  // The bytes went to the file, so the response carries only the status and headers; callers must
  // not look for the content in it.
  EXPECT_TRUE(saved->body.empty());
  EXPECT_NE(lumetra::testing::read_file(*f.output_file).find("configValue"), std::string::npos);
}

TEST(HttpClient, ReasonPhrases) {
  EXPECT_EQ(reason_phrase(401), "Unauthorized");
  EXPECT_EQ(reason_phrase(409), "Conflict");
  // A code without a known phrase gives an empty text, not an error.
  EXPECT_EQ(reason_phrase(599), "");
}

TEST(HttpClient, LoopbackHttpIsTheHostNotAPrefix) {
  // Scheme and host are compared without regard to case, and the port and path are optional.
  for (const char* url : {"http://127.0.0.1:8081/x", "HTTP://LOCALHOST/x", "http://[::1]:80/x", "http://127.0.0.1"}) {
    EXPECT_TRUE(is_loopback_http_url(url)) << url;
  }
  // Every entry contains a loopback name or address, but some have it only as the start of a
  // longer host, before an "@" (user information, not the host) or in the path. The others have
  // the right host and the wrong scheme.
  for (const char* url : {"http://127.0.0.1.example.net/x", "http://localhost.example.net/x", "http://127.0.0.1@example.net/x",
                          "https://127.0.0.1/x", "http://example.net/127.0.0.1", "ftp://127.0.0.1/x"}) {
    EXPECT_FALSE(is_loopback_http_url(url)) << url;
  }
}
