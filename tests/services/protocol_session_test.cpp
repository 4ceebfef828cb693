// The service protocol, the saved session and sign-in, against the development member service.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "services/auth_records.h"
#include "services/authenticated.h"
#include "services/config_values.h"
#include "services/protocol.h"
#include "services/session.h"
#include "services/support/service_env.h"
#include "util/http_client.h"

using namespace lumetra;
using namespace lumetra::services::lumetra;
using lumetra::testing::run_async;
using lumetra::testing::shared_service;

namespace {

using lumetra::testing::ServiceTest;

// Each recorded header is a name and value pair. The names come back in the order they arrived,
// with repeats kept.
std::vector<std::string> header_names(const Json& request) {
  std::vector<std::string> out;
  for (const auto& h : request["headers"]) out.push_back(h[0]);
  return out;
}

// Names are compared with exact case and the first match wins. The "<absent>" marker lets a test
// tell a header that wasn't sent from one with an empty value.
std::string header_value(const Json& request, const std::string& name) {
  for (const auto& h : request["headers"]) {
    if (h[0] == name) return h[1];
  }
  return "<absent>";
}

// A failure to get a reply is returned before the envelope is read, so callers see transport,
// status and envelope errors through the same Result.
Result<ApiEnvelope> send_and_read(Method m, const std::string& path, std::optional<std::string> token,
                                  std::chrono::seconds timeout = std::chrono::seconds(10)) {
  auto reply = run_async(send_service_request(m, path, std::move(token), std::nullopt, timeout));
  if (!reply) return std::unexpected(reply.error());
  return read_api_envelope(std::move(*reply));
}

}  // namespace

// The three calls differ only in the token: one with spaces around it, none at all, and one that
// is blank.
TEST_F(ServiceTest, SendsTheSixHeadersInOrder) {
  ASSERT_TRUE(send_and_read(Method::Get, "/client/config/pay_order_prices", std::string("  tok  ")));
  ASSERT_TRUE(send_and_read(Method::Get, "/client/config/pay_order_prices", std::nullopt));
  ASSERT_TRUE(send_and_read(Method::Get, "/client/config/pay_order_prices", std::string("   ")));
  const Json seen = svc->requests();
  ASSERT_EQ(seen.size(), 3u);
  const std::vector<std::string> six = {"Content-Type", "Accept", "User-Agent", "Lumetra-Client-Version", "X-Region",
                                        "Authorization"};
  for (std::size_t i = 0; i < 3; ++i) {
    std::vector<std::string> ours;
    for (const auto& n : header_names(seen[i])) {
      // The HTTP client may add headers of its own, such as Host. Keeping only the six names, in
      // arrival order, checks their relative order without depending on the rest.
      if (std::find(six.begin(), six.end(), n) != six.end()) ours.push_back(n);
    }
    auto expected = six;
    // A blank token counts as no token, so requests 1 and 2 lack the last of the six headers.
    if (i > 0) expected.pop_back();
    EXPECT_EQ(ours, expected) << i;
  }
  // The spaces around "  tok  " are gone before the Bearer prefix is added.
  EXPECT_EQ(header_value(seen[0], "Authorization"), "Bearer tok");
  EXPECT_EQ(header_value(seen[0], "User-Agent"), "Lumetra/1.0.0");
  EXPECT_EQ(header_value(seen[0], "Lumetra-Client-Version"), "3.3.2");
  EXPECT_EQ(header_value(seen[0], "X-Region"), "CN");
  EXPECT_EQ(header_value(seen[1], "Content-Type"), "application/json");
}

// Runs failing replies through one path and checks which kind of error each becomes, since callers
// act on the kind and not just on the text.
TEST_F(ServiceTest, EnvelopeAndStatusFailures) {
  struct Case {
    int status;
    std::string body;
    // Left empty where the message isn't compared. For the Message kind an empty value is compared
    // as well, because the service can really send an empty msg.
    std::string expected;  // user message
    AppError::Kind kind;
  };
  const std::string region_body = R"({"code":409,"msg":"RegionMismatch","data":{"currentRegion":"US"}})";
  // The code 200.0 is not a success, as it isn't an integer. A missing msg gets a default text
  // while an empty one stays empty. A 409 becomes a region message only when its body is that
  // envelope; other text leaves it a plain status error. A repeated key or a numeric msg fails to
  // parse.
  const std::vector<Case> cases = {
      {200, R"({"code":200.0,"msg":"not quite"})", "not quite", AppError::Kind::Message},
      {200, R"({"code":500})", "请求失败", AppError::Kind::Message},
      {200, R"({"code":500,"msg":""})", "", AppError::Kind::Message},
      {200, R"({"code":"401","msg":"token 过期"})", "", AppError::Kind::HttpStatus},
      {409, region_body, "RegionMismatch: " + region_body, AppError::Kind::Message},
      {409, "plain conflict", "", AppError::Kind::HttpStatus},
      {500, "<html>oops</html>", "", AppError::Kind::HttpStatus},
      {200, R"({"code":200,"code":201})", "", AppError::Kind::Localized},
      {200, R"({"code":200,"msg":5})", "", AppError::Kind::Localized},
  };
  for (const auto& c : cases) {
    svc->script(Json{{"path", "/x"}, {"status", c.status}, {"body", c.body}});
    auto r = send_and_read(Method::Get, "/x", std::nullopt);
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().kind(), c.kind) << c.body;
    if (!c.expected.empty() || c.kind == AppError::Kind::Message) {
      EXPECT_EQ(r.error().user_message(), c.expected) << c.body;
    }
    // The HTTP status was 200 here, so the 401 comes from the text code inside the body. It must
    // still count as an ended session.
    if (c.kind == AppError::Kind::HttpStatus && c.status == 200) {
      EXPECT_EQ(r.error().status(), 401);
      EXPECT_TRUE(is_session_invalid_error(r.error()));
    }
    if (c.kind == AppError::Kind::HttpStatus && c.status != 200) {
      EXPECT_EQ(r.error().status(), c.status);
      // The raw body stays with a status error, so the cause isn't lost when it can't be read as
      // an envelope.
      EXPECT_EQ(r.error().source(), c.body);
    }
    if (c.kind == AppError::Kind::Localized) {
      EXPECT_EQ(r.error().key(), "api.parse_response");
      // Only the start is compared because the rest is the parser's own detail.
      EXPECT_TRUE(r.error().user_message().starts_with("解析响应失败: ")) << r.error().user_message();
    }
  }
  // A success with "200" as text and a null msg has no data; only data-requiring calls mind.
  svc->script(Json{{"path", "/y"}, {"status", 200}, {"body", R"({"code":" 200 ","msg":null})"}});
  auto ok = send_and_read(Method::Get, "/y", std::nullopt);
  ASSERT_TRUE(ok);
  // The call itself succeeds without data; a missing value is not an error at this level.
  EXPECT_FALSE(ok->data);
  // The array form of the envelope.
  auto arr = parse_api_envelope(R"([200, "ok", {"a": 1}])");
  ASSERT_TRUE(arr);
  EXPECT_EQ((*arr->data)["a"], 1);
  // The array form needs its third element: leaving it out is a parse failure, unlike the object
  // form above, where data may be missing.
  EXPECT_FALSE(parse_api_envelope(R"([200, "ok"])"));
}

// Checks the text that stands in for a reply body in errors: token values are masked first, and
// the result is then cut to a limit.
TEST(ServiceRules, ReplyBodiesInErrorsHideTokensAndStayShort) {
  struct Case {
    std::string body;
    // The cases cover an escaped quote inside a value, which must not end it early, a numeric
    // token, and a value cut off before its closing quote. Keys must match in full, so "tokens"
    // and "token_type" keep their values.
    std::string shown;
  } cases[] = {
      {R"({"code":200,"data":{"token":"s3cr3t","refreshToken" : "r\"x","accessToken":12,"n":1})",
       R"({"code":200,"data":{"token":"***","refreshToken" : "***","accessToken":"***","n":1})"},
      {R"({"data":{"token":"s3cr3t-cut-off)", R"({"data":{"token":"***")"},
      {R"({"tokens":"kept","token_type":"x"})", R"({"tokens":"kept","token_type":"x"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_reply_body(c.body), c.shown) << c.body;
  // The middle character takes 3 bytes in UTF-8, so the body is 150 + 3 + 300 = 453 bytes.
  const std::string long_body = std::string(150, 'a') + "文" + std::string(300, 'b');
  const std::string cut = redact_reply_body(long_body);
  // 150 + 3 + 47 = 200 bytes are shown and 453 - 200 = 253 are counted as left over. The limit is
  // in bytes, not characters.
  EXPECT_EQ(cut, std::string(150, 'a') + "文" + std::string(47, 'b') + "…(253 bytes more)");
  // A limit of 0 turns the cutting off.
  EXPECT_EQ(redact_reply_body(long_body, 0), long_body);

  // A large error body full of secrets: one pass, nothing of a token shown, whole or cut.
  std::string many = "[";
  while (many.size() < (1u << 20)) many += R"({"token":"t0p","accessToken" :"a1","refreshToken":"r2"},)";
  // Each repeated object ends in a comma, so an empty object is needed to close the array as valid
  // JSON.
  many += "{}]";
  const std::string head = redact_reply_body(many);
  EXPECT_TRUE(head.starts_with(R"([{"token":"***","accessToken" :"***","refreshToken":"***"},)")) << head;
  EXPECT_TRUE(head.ends_with(" bytes more)")) << head;
  const std::string whole = redact_reply_body(many, 0);
  // These values appear in none of the key names, so finding one means that a token got through.
  for (const char* secret : {"t0p", "a1", "r2"}) EXPECT_EQ(whole.find(secret), std::string::npos) << secret;
  EXPECT_TRUE(whole.ends_with("{}]"));
}

// A sign-in reply that can't be used still holds a token, and its body may be quoted in the error.
// Neither the parse path nor the status path may let it out.
TEST_F(ServiceTest, AMalformedSignInReplyKeepsItsTokenOutOfTheError) {
  const std::string secret = "eyJhbGciOiJIUzI1NiJ9.c2VjcmV0LXRva2Vu";
  // Three ways to break the reply: a repeated code key, a body that stops in the middle of the
  // token, and a complete object followed by 5000 spaces and a stray letter.
  for (const std::string& body : {R"({"code":200,"data":{"token":")" + secret + R"(","memberId":1},"code":201})",
                                  R"({"code":200,"data":{"token":")" + secret,
                                  R"({"code":200,"data":{"token":")" + secret + R"("}})" + std::string(5000, ' ') + "x"}) {
    // With 200 the body fails in the parser; with 500 it ends up in a status error. The two build
    // their texts differently, so both are tried.
    for (int status : {200, 500}) {
      svc->script(Json{{"path", "/member/auth/login"}, {"status", status}, {"body", body}});
      auto session = run_async(login_with_payload("/member/auth/login", Json{{"username", "u"}, {"password", "p"}}));
      ASSERT_FALSE(session) << body;
      const std::string text = session.error().user_message() + session.error().display();
      // Looking for just the first 12 characters also catches a token that was shown in part.
      EXPECT_EQ(text.find(secret.substr(0, 12)), std::string::npos) << text;
      // The third body is over 5000 bytes long, so this fails if the message quotes it whole.
      EXPECT_LT(session.error().user_message().size(), 1000u) << text;
    }
  }
}

// Refused connections, timeouts and broken exchanges must give different messages, as the user can
// do something different about each.
TEST_F(ServiceTest, TransportFailuresByPhase) {
  util::http::Client client;
  int port;
  {
    // The inner scope starts a service only to learn a port and then destroys it, which leaves a
    // port where nothing should be listening.
    lumetra::testing::DevService gone;
    port = gone.port();
  }
  util::http::Request r;
  r.url = "http://127.0.0.1:" + std::to_string(port) + "/";
  auto out = client.perform(r);
  ASSERT_FALSE(out);
  // The client is used directly here to reach that port, so its error has to be mapped by hand.
  EXPECT_EQ(map_network_error(out.error()).user_message(), "无法连接到服务器，请检查网络连接");

  // The reply takes 4000 ms against a limit of 1 second, a gap wide enough that a slow machine
  // won't change the outcome.
  svc->script(Json{{"path", "/slow"}, {"delayMs", 4000}, {"status", 200}, {"body", "{}"}});
  auto slow = run_async(send_service_request(Method::Get, "/slow", std::nullopt, std::nullopt, std::chrono::seconds(1)));
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().user_message(), "请求超时，请稍后重试");

  svc->script(Json{{"path", "/drop"}, {"drop", true}});
  auto dropped = run_async(send_service_request(Method::Get, "/drop", std::nullopt, std::nullopt, std::chrono::seconds(5)));
  ASSERT_FALSE(dropped);
  // This failure carries a detail that depends on the HTTP library, so only the prefix is fixed.
  EXPECT_TRUE(dropped.error().user_message().starts_with("网络请求异常: ")) << dropped.error().user_message();
}

TEST(ServiceRules, BaseAddressCodesAndSessionPhrases) {
  // An explicit address is trimmed and loses its trailing slashes, so that paths starting with a
  // slash can be appended.
  EXPECT_EQ(compute_base_url(std::string("  http://h:1/api/// "), std::nullopt), "http://h:1/api");
  // A blank address counts as not set and the flag decides. The flag is read without regard to
  // case or surrounding spaces.
  EXPECT_EQ(compute_base_url(std::string("   "), std::string(" YES ")), "http://127.0.0.1:8081");
  for (const char* on : {"1", "on", "True"}) EXPECT_EQ(compute_base_url(std::nullopt, std::string(on)), "http://127.0.0.1:8081");
  // Words outside the accepted set leave the flag off, even ones that look like a yes, and
  // production is used.
  for (const char* off : {"2", "enabled", ""}) EXPECT_EQ(compute_base_url(std::nullopt, std::string(off)), kProductionBaseUrl);

  EXPECT_TRUE(is_success_code(Json(200)));
  EXPECT_TRUE(is_success_code(Json(" 200 ")));
  // Text is accepted as a code but must be exactly 200 after trimming. A floating-point 200.0 is
  // refused although it equals 200.
  for (const Json& no : {Json(200.0), Json("200a"), Json(true), Json(201)}) EXPECT_FALSE(is_success_code(no)) << no;
  EXPECT_FALSE(is_success_code(std::nullopt));
  EXPECT_EQ(envelope_status_code(Json("+401")), 401);
  EXPECT_EQ(envelope_status_code(Json(403)), 403);
  // The status must fit in 16 bits, so 65536 is one too many. A plus sign is allowed, but not on
  // its own, and negative values give no status.
  for (const Json& none : {Json(-1), Json(1.5), Json("-1"), Json("+"), Json("65536"), Json("4a")}) {
    EXPECT_FALSE(envelope_status_code(none)) << none;
  }
  EXPECT_TRUE(is_session_invalid_error(AppError::message("xx Token EXPIRED xx")));
  EXPECT_TRUE(is_session_invalid_error(AppError::message("令牌失效")));
  EXPECT_FALSE(is_session_invalid_error(AppError::message("Token 无效")));
  // A localized error isn't judged by its words, so a network failure whose text says
  // "unauthorized" doesn't sign the user out.
  EXPECT_FALSE(is_session_invalid_error(AppError::localized("network.connect", "unauthorized", "unauthorized")));
}

// Goes from the form input through the service reply to the file on disk, then checks that a
// refused sign-in leaves that file alone.
TEST_F(ServiceTest, SignInSavesTheSessionPrivately) {
  svc->script(Json{{"path", "/member/auth/login"},
                   {"status", 200},
                   {"body", Json{{"code", 200},
                                 {"data",
                                  {{"token", "t.o.k"}, {"memberId", 12345}, {"region", "cn"}, {"expiresIn", 3600},
                                   {"ui_language", "zh-CN"}}}}
                                .dump()}});
  auto payload = password_login_payload({std::string("  demo "), std::nullopt, " p "});
  ASSERT_TRUE(payload);
  // The username is trimmed but the password is sent with its spaces, since they may be part of
  // it.
  EXPECT_EQ(payload->dump(), R"({"username":"demo","password":" p "})");
  auto session = run_async(login_with_payload("/member/auth/login", *payload));
  ASSERT_TRUE(session) << session.error().user_message();
  const Json j = session->to_json();
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // Iteration follows the order in which the fields are written, so this fixes the layout of the
  // saved record. The reply's ui_language also comes out as uiLanguage.
  EXPECT_EQ(keys, (std::vector<std::string>{"token", "userInfo", "memberId", "expiresIn", "region", "uiLanguage"}));
  EXPECT_EQ(j["memberId"], "12345");
  EXPECT_EQ(j["region"], "cn");
  EXPECT_EQ(j["uiLanguage"], "zh-CN");
  // The reply had the ID as the number 12345. It becomes text both at the top level and inside
  // userInfo.
  EXPECT_EQ(j["userInfo"]["memberId"], "12345");

  struct stat st{};
  ASSERT_EQ(::stat(auth_state_file_path().c_str(), &st), 0);
  // The mask removes the file type bits, leaving the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  auto loaded = load_auth_state();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->token, "t.o.k");

  // An overseas account is refused and the saved session stays as it was.
  svc->script(Json{{"path", "/member/auth/login"},
                   {"status", 200},
                   {"body", R"({"code":200,"data":{"token":"other","memberId":1,"region":"en"}})"}});
  // The service accepted this sign-in; it is the client that turns it down because of the region,
  // and it must do so before saving.
  auto refused = run_async(login_with_payload("/member/auth/login", *payload));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().user_message(), "该账号属于海外版，请下载安装 Lumetra Global。");
  EXPECT_EQ(load_auth_state()->token, "t.o.k");

  // A session file that others could read becomes private on the next write.
  ::chmod(auth_state_file_path().c_str(), 0644);
  // A creation mode has no effect on a file that already exists, so the save has to make the
  // permissions right by itself.
  ASSERT_TRUE(save_auth_state(*loaded));
  ASSERT_EQ(::stat(auth_state_file_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
}

// Loading can also delete the file, so each case checks both the session that comes back and what
// is left on disk.
TEST_F(ServiceTest, SavedSessionRules) {
  const auto file = auth_state_file_path();
  struct Case {
    std::string content;
    bool signed_in;
    bool file_stays;
  };
  // A blank token means signed out and the file stays, even with a foreign region. With a token,
  // region "en" or no userInfo at all deletes the file, while userInfo without a region keeps it.
  // " cn " passes after trimming and ignoring case. The array form holds the token and then the
  // user info.
  const std::vector<Case> cases = {
      {R"({"token":"   ","userInfo":{"region":"EN"}})", false, true},
      {R"({"token":"a.b.c","userInfo":{"memberId":1}})", false, true},  // legacy China-edition file
      {R"({"token":"a.b.c","userInfo":{"region":"en"}})", false, false},
      {R"({"token":"a.b.c","userInfo":{"region":" cn "}})", true, true},
      {R"(["a.b.c", {"region":"CN"}])", true, true},
      {R"({"token":"a.b.c"})", false, false},
  };
  for (const auto& c : cases) {
    lumetra::testing::write_file(file, c.content);
    auto s = load_auth_state();
    // Being signed out is a successful load without a session, not an error.
    ASSERT_TRUE(s) << c.content;
    EXPECT_EQ(s->has_session(), c.signed_in) << c.content;
    EXPECT_EQ(std::filesystem::exists(file), c.file_stays) << c.content;
  }
  lumetra::testing::write_file(file, R"({"token":"a","token":"b"})");
  auto dup = load_auth_state();
  // A repeated field is an error and not a signed-out state, because there is no telling which
  // token was meant.
  ASSERT_FALSE(dup);
  EXPECT_NE(dup.error().user_message().find("duplicate field `token`"), std::string::npos) << dup.error().user_message();

  // A token that is no longer the saved one deletes nothing.
  lumetra::testing::write_file(file, R"({"token":"new","userInfo":{"region":"CN"}})");
  // A late reply to an old request could otherwise sign out someone who has just signed in again.
  // The result is the session that remains.
  auto kept = clear_auth_state_if_token_matches("old");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->token, "new");
  EXPECT_TRUE(std::filesystem::exists(file));
  auto cleared = clear_auth_state_if_token_matches("new");
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(cleared->has_session());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(auth_token_required().error().user_message(), "当前未登录，请先登录");
}

TEST(SessionValues, IdsMergeTokensAndArguments) {
  // "abc" is no usable ID, so the next field is tried, and its number comes back as text.
  EXPECT_EQ(extract_auth_user_id(Json{{"memberId", "abc"}, {"id", 7}}), "7");
  EXPECT_EQ(extract_auth_user_id(Json{{"memberId", " 12 "}}), "12");
  EXPECT_FALSE(extract_auth_user_id(Json{{"memberId", -3}}));
  // The second object wins for shared keys, which keep their place, and new keys go to the end. On
  // the next line a value that isn't an object replaces the first one entirely.
  EXPECT_EQ(merge_user_info(Json{{"a", 1}, {"b", 2}}, Json{{"b", 3}, {"c", 4}}).dump(), R"({"a":1,"b":3,"c":4})");
  EXPECT_EQ(merge_user_info(Json{{"a", 1}}, Json("x")), Json("x"));

  // Encodes with the URL alphabet and no padding, as JWT parts are written. Bits gather in val,
  // and bits tells how far to shift for the next group of 6. For "a" (97) the loop emits 97 >> 2 =
  // 24, "Y", and the leftover 2 bits give 16, "Q", so the result is "YQ".
  const auto b64 = [](std::string s) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    int val = 0, bits = -6;
    for (unsigned char c : s) {
      val = (val << 8) + c;
      bits += 8;
      while (bits >= 0) {
        out.push_back(a[(val >> bits) & 0x3F]);
        bits -= 6;
      }
    }
    // Runs only when bits are left over, and pads them with zeros on the right to fill a last
    // group of 6.
    if (bits > -6) out.push_back(a[((val << 8) >> (bits + 8)) & 0x3F]);
    return out;
  };
  // Three parts are required, but a payload that can't be decoded doesn't make the token invalid;
  // only a readable expiry can do that.
  EXPECT_TRUE(is_valid_jwt_token_at("h.!!!.s", 100));
  EXPECT_FALSE(is_valid_jwt_token_at("h.s", 100));
  EXPECT_FALSE(is_valid_jwt_token_at("  ", 100));
  // The expiry must be later than the current time: 100 at time 100 has already expired, while 101
  // has not.
  EXPECT_FALSE(is_valid_jwt_token_at("h." + b64(R"({"exp":100})") + ".s", 100));
  EXPECT_TRUE(is_valid_jwt_token_at("h." + b64(R"({"exp":"+101"})") + ".s", 100));
  // A negative expiry isn't taken as a time, so the token is treated as having none.
  EXPECT_TRUE(is_valid_jwt_token_at("h." + b64(R"({"exp":-5})") + ".s", 100));

  struct Arg {
    Json value;
    std::string expected;  // number, "none" or the error text
  };
  // Blank text and null mean that the argument wasn't given, which differs from a wrong value.
  // Negative and fractional numbers are refused with the value quoted, and other types with a
  // general text.
  const std::vector<Arg> args = {{Json(" 20 "), "20"},
                                 {Json("+5"), "5"},
                                 {Json("  "), "none"},
                                 {Json(nullptr), "none"},
                                 {Json("-1"), "invalid pageSize: -1"},
                                 {Json(2.5), "invalid pageSize: 2.5"},
                                 {Json(-1), "invalid pageSize: -1"},
                                 {Json(true), "invalid pageSize: expected number or string"}};
  for (const auto& a : args) {
    auto r = parse_optional_u64_arg(a.value, "pageSize");
    // There are two layers to open: the outer one tells success from error, the inner one tells a
    // number from no argument.
    const std::string got = r ? (*r ? std::to_string(**r) : "none") : r.error();
    EXPECT_EQ(got, a.expected) << a.value;
  }
}

TEST(AuthRecords, ReadersAndBodies) {
  auto strict = util::parse_strict(R"({"username":"u","password":"p","password":"q"})");
  ASSERT_TRUE(strict);
  // A Json object can hold only one value per key, so the strict parse result is passed as well to
  // report the repeat.
  EXPECT_EQ(read_password_login_request(strict->value, &*strict).error(), "duplicate field `password`");
  EXPECT_EQ(read_password_login_request(Json{{"username", "u"}}).error(), "missing field `password`");
  // In the array form the position decides the field: the phone first, then the code. An array
  // that is too short is refused.
  auto arr = read_phone_login_request(Json::array({"138", "1234"}));
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->smsCode, "1234");
  EXPECT_FALSE(read_phone_login_request(Json::array({"138"})));
  EXPECT_FALSE(read_phone_register_input(Json{{"subjectType", "personal"}, {"username", "u"}, {"phone", "1"},
                                              {"smsCode", "2"}, {"password", "p"}, {"teamSize", "5"}}));
  auto reg = read_phone_register_input(Json{{"subjectType", "organization"}, {"username", "u"}, {"phone", "1"},
                                            {"smsCode", "2"}, {"password", "p"}, {"nickname", nullptr},
                                            {"organizationName", "Org"}, {"confirm", "x"}});
  ASSERT_TRUE(reg);
  // The null nickname and the unknown "confirm" field are both left out, and the rest is written
  // in a fixed order.
  EXPECT_EQ(reg->to_json().dump(),
            R"({"subjectType":"organization","username":"u","phone":"1","smsCode":"2","password":"p","organizationName":"Org"})");

  // Turns either outcome into text, so an unexpected success shows up as "ok" in the comparison.
  const auto err = [](Result<Json> r) { return r ? std::string("ok") : r.error().user_message(); };
  // The password is checked first: the username and email are missing here too, but the message is
  // about the password.
  EXPECT_EQ(err(password_login_payload({std::nullopt, std::nullopt, "   "})), "密码不能为空");
  EXPECT_EQ(err(password_login_payload({std::string("u"), std::string("e@x"), "p"})), "请提供用户名或邮箱");
  // A blank username counts as absent, so this isn't the refused case above where both were given.
  EXPECT_EQ(password_login_payload({std::string("  "), std::string(" e@x "), "p"})->dump(), R"({"email":"e@x","password":"p"})");
  EXPECT_EQ(err(phone_login_payload({" ", " "})), "手机号不能为空");
  EXPECT_EQ(err(phone_login_payload({"1", " "})), "短信验证码不能为空");
  EXPECT_EQ(phone_login_payload({" 1 ", " 2 "})->dump(), R"({"phone":"1","smsCode":"2"})");
}

// A region mismatch signs the user out and clears cached values, but only if the token that was
// sent is still the saved one.
TEST_F(ServiceTest, RegionMismatchEndsOnlyTheSessionThatSentIt) {
  const std::string token = lumetra::testing::sign_in(*svc, Json{{"memberId", "1"}, {"region", "CN"}});
  // Stored only so that the test can see it disappear along with the session.
  ASSERT_TRUE(cache_config("k", Json(1)));
  // Both sends to /r further down rely on this one scripted reply.
  svc->script(Json{{"path", "/r"},
                   {"status", 409},
                   {"body", R"({"code":409,"msg":"RegionMismatch","data":{"currentRegion":" en "}})"},
                   {"times", 0}});
  auto r = run_async(get_with_auth(Method::Get, "/r", std::nullopt, std::chrono::seconds(10)));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().user_message().starts_with("RegionMismatch: {"));
  // The star opens the Result; what is inside must then be empty because the entry is gone.
  EXPECT_FALSE(*get_cached_config("k"));
  EXPECT_FALSE(std::filesystem::exists(auth_state_file_path()));

  // Sent with an old token: the newer session survives.
  lumetra::testing::sign_in(*svc, Json{{"memberId", "1"}, {"region", "CN"}}, "other");
  // This call takes its token as an argument where get_with_auth uses the saved one, which lets
  // the test play a request that began before the new sign-in.
  auto old = run_async(send_and_check_region(Method::Get, "/r", token, std::nullopt, std::chrono::seconds(10)));
  ASSERT_FALSE(old);
  EXPECT_TRUE(std::filesystem::exists(auth_state_file_path()));

  // Nobody signed in: nothing is sent.
  std::filesystem::remove(auth_state_file_path());
  // Earlier sends are still in the log, so the check compares counts instead of expecting zero.
  const auto before = svc->requests().size();
  auto none = run_async(get_with_auth(Method::Get, "/r", std::nullopt, std::chrono::seconds(10)));
  EXPECT_EQ(none.error().user_message(), "当前未登录，请先登录");
  EXPECT_EQ(svc->requests().size(), before);
}

// The number of requests the service has seen shows whether a value came from the cache or from
// the network.
TEST_F(ServiceTest, ConfigValuesAreCachedAndKeysEncoded) {
  auto first = run_async(fetch_config(" pay_order_prices ", true, false));
  ASSERT_TRUE(first) << first.error().user_message();
  EXPECT_EQ(first->dump(), R"({"amounts":[10,20,50,100]})");
  auto second = run_async(fetch_config("pay_order_prices", true, false));
  ASSERT_TRUE(second);
  // The first call had spaces around the key. Trimming gives both calls the same cache entry, so
  // only one request went out.
  EXPECT_EQ(svc->requests().size(), 1u);
  // Older than 300 s: fetched again.
  age_config_cache_for_testing(std::chrono::seconds(300) + std::chrono::nanoseconds(1));
  ASSERT_TRUE(run_async(fetch_config("pay_order_prices", true, false)));
  EXPECT_EQ(svc->requests().size(), 2u);

  auto missing = run_async(fetch_config("nothing_here", true, false));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().user_message(), "配置获取失败：configValue 为空");
  auto empty_key = run_async(fetch_config("   ", true, false));
  EXPECT_EQ(empty_key.error().user_message(), "config_key 不能为空");

  (void)run_async(fetch_config("a/../b?c=1", false, false));
  const Json seen = svc->requests();
  // The slashes, question mark and equals sign are encoded, so the key stays a single path segment
  // and can't change the route or add a query. The dots stay as they are.
  EXPECT_EQ(seen.back()["path"], "/client/config/a%2F..%2Fb%3Fc%3D1");
  EXPECT_EQ(header_value(seen.back(), "Authorization"), "<absent>");

  struct V {
    Json raw;
    std::string expected;
  };
  // Text that parses as JSON is replaced by the parsed value, so "null" becomes a real null. Other
  // text is kept with its spaces, except that blank text becomes an empty string. Values that
  // aren't text pass through unchanged.
  for (const auto& v : std::vector<V>{{Json("  "), R"("")"}, {Json("abc"), R"("abc")"}, {Json(" [1, 2] "), "[1,2]"},
                                      {Json("null"), "null"}, {Json(7), "7"}, {Json(" x "), R"(" x ")"}}) {
    auto parsed = parse_config_value(v.raw);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->dump(), v.expected) << v.raw;
  }
}
