// Sign-in, registration, session refresh and the recharge hand-off, against the development service.
#include <ctime>
#include <filesystem>
#include <thread>

#include "account_support.h"

using namespace lumetra;
using namespace lumetra::testing::account;
using lumetra::testing::call_command;
using lumetra::testing::invoke;
using lumetra::testing::sign_in;

namespace {

const char* kNotSignedIn = "当前未登录，请先登录";

// Starts from a reply that signs in and lays extra over it: a key that exists is replaced, a new
// one is added. The memberId is a number here, while the tests expect the text "7" in the answers.
Json login_data(const Json& extra) {
  Json data = {{"token", "h.p.s"}, {"memberId", 7}, {"region", "CN"}};
  for (auto it = extra.begin(); it != extra.end(); ++it) data[it.key()] = it.value();
  return data;
}

// Base64 with the URL alphabet and no = padding, as the parts of a JWT use it. bits is the number
// of unread bits in val minus 6, so a character is due whenever it reaches 0. For "a" (97) bits
// goes from -6 to 2, 97 >> 2 gives 24, which is Y, and bits drops to -4.
std::string b64url(const std::string& text) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  int val = 0, bits = -6;
  for (unsigned char c : text) {
    val = (val << 8) + c;
    bits += 8;
    while (bits >= 0) {
      out.push_back(abc[(val >> bits) & 0x3F]);
      bits -= 6;
    }
  }
  // Leftover bits are filled with zeros to a last group of six. For "a" that is (97 << 8) >> 4,
  // masked to 16, which is Q, so the result is YQ. After a multiple of three bytes bits is back at
  // -6 and nothing is added.
  if (bits > -6) out.push_back(abc[((val << 8) >> (bits + 8)) & 0x3F]);
  return out;
}

}  // namespace

TEST_F(AccountTest, PasswordLoginThroughTheTool) {
  // The password goes out untrimmed; the answer is the session in its fixed key order.
  reply_once(*svc, "POST", "/member/auth/login",
             Json{{"code", 200}, {"msg", "ok"}, {"data", login_data(Json{{"expiresIn", 60}, {"uiLanguage", "zh-CN"}})}});
  auto r = invoke("lumetra_auth_login", R"({"payload":{"username":" demo ","password":" p "}})");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Json answer = Json::parse(r.out);
  // The text comparison holds the key order as well as the values. The number 7 has become text
  // both inside userInfo and at the top level.
  EXPECT_EQ(answer.dump(),
            R"({"token":"h.p.s","userInfo":{"token":"h.p.s","memberId":"7","region":"CN","expiresIn":60,"uiLanguage":"zh-CN"},"memberId":"7","expiresIn":60,"region":"CN","uiLanguage":"zh-CN"})");
  const Json seen = svc->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["body"], R"({"username":"demo","password":" p "})");
  EXPECT_EQ(saved_session()["token"], "h.p.s");
  EXPECT_EQ(saved_session()["userInfo"]["memberId"], "7");

  // An account of the other edition is refused and the earlier session stays.
  reply_once(*svc, "POST", "/member/auth/login", Json{{"code", 200}, {"data", login_data(Json{{"token", "x.y.z"}, {"region", "EN"}})}});
  // The service accepts this login, so the refusal comes from the region in the reply, and that
  // check has to run before the session is saved.
  r = invoke("lumetra_auth_login", R"({"payload":{"email":"a@b.c","password":"pw"}})");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("该账号属于海外版，请下载安装 Lumetra Global。"), std::string::npos) << r.err;
  EXPECT_EQ(saved_session()["token"], "h.p.s");
}

TEST_F(AccountTest, PasswordLoginChecksBeforeSending) {
  // A name and an address together are refused just like neither of them. The last case has a
  // blank password and no name at all, and its error shows that the password is checked first.
  struct Case {
    Json payload;
    std::string error;
  } cases[] = {
      {{{"username", "u"}, {"email", "e@x"}, {"password", "pw"}}, "请提供用户名或邮箱"},
      {{{"password", "pw"}}, "请提供用户名或邮箱"},
      {{{"username", "   "}, {"email", "  "}, {"password", "pw"}}, "请提供用户名或邮箱"},
      {{{"password", "   "}}, "密码不能为空"},
  };
  for (const auto& c : cases) {
    auto a = call_command("lumetra_auth_login", Json{{"payload", c.payload}});
    ASSERT_FALSE(a) << c.payload.dump();
    EXPECT_EQ(a.error(), c.error) << c.payload.dump();
  }
  // A password that is absent, rather than blank, already fails while the arguments are read, so
  // the message is the general one for bad arguments.
  auto missing = call_command("lumetra_auth_login", Json{{"payload", Json{{"username", "u"}}}});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("invalid args `payload` for command `lumetra_auth_login`"), std::string::npos)
      << missing.error();
  EXPECT_EQ(svc->requests().size(), 0u);

  // A blank user name beside an address gives the e-mail form, against the real route.
  auto ok = call_command("lumetra_auth_login",
                         Json{{"payload", Json{{"username", "  "}, {"email", " demo@example.com "}, {"password", "demo123"}}}});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(svc->requests()[0]["body"], R"({"email":"demo@example.com","password":"demo123"})");
  EXPECT_EQ((*ok)["memberId"], "12345");
}

TEST_F(AccountTest, LoginReplyFields) {
  // A memberId of "12a" is not a number, so userId 77 takes its place, while "123 " is trimmed. An
  // expiresIn given as text becomes null even with a numeric expires_in beside it, but ui_language
  // does serve when uiLanguage is absent. Region cn is accepted and handed back in its own case. A
  // blank region and an absent one have different errors, and a token that is a number counts as
  // none.
  struct Case {
    Json data;
    std::string expect;  // the answer without token/userInfo, or the error
  } cases[] = {
      {login_data(Json{{"memberId", "123 "}}), R"({"memberId":"123","expiresIn":null,"region":"CN","uiLanguage":null})"},
      {login_data(Json{{"memberId", "12a"}, {"userId", 77}}), R"({"memberId":"77","expiresIn":null,"region":"CN","uiLanguage":null})"},
      {login_data(Json{{"expiresIn", "60"}, {"expires_in", 60}}), R"({"memberId":"7","expiresIn":null,"region":"CN","uiLanguage":null})"},
      {login_data(Json{{"region", "cn"}, {"ui_language", "en-US"}}), R"({"memberId":"7","expiresIn":null,"region":"cn","uiLanguage":"en-US"})"},
      {login_data(Json{{"region", "  "}}), "无法确认账号所属区域，请联系支持。"},
      {Json{{"token", "t.t.t"}}, "登录响应缺少账号区域信息。"},
      {login_data(Json{{"token", 5}}), "登录失败：未获取到 token"},
      {Json(nullptr), "登录失败：响应中缺少 data"},
  };
  for (const auto& c : cases) {
    reply_once(*svc, "POST", "/member/auth/login/phone", Json{{"code", 200}, {"data", c.data}});
    auto a = call_command("lumetra_auth_login_phone", Json{{"payload", Json{{"phone", " 138 "}, {"smsCode", " 1 "}}}});
    // expect holds either form of result. A case meant to fail that signs in would compare its
    // answer with the error text and so be caught.
    if (a) {
      Json rest = *a;
      rest.erase("token");
      rest.erase("userInfo");
      EXPECT_EQ(rest.dump(), c.expect) << c.data.dump();
    } else {
      EXPECT_EQ(a.error(), c.expect) << c.data.dump();
    }
  }
  EXPECT_EQ(svc->requests()[0]["body"], R"({"phone":"138","smsCode":"1"})");

  auto blank_code = call_command("lumetra_auth_login_phone", Json{{"payload", Json{{"phone", "1"}, {"smsCode", " "}}}});
  ASSERT_FALSE(blank_code);
  EXPECT_EQ(blank_code.error(), "短信验证码不能为空");
  auto blank_phone = call_command("lumetra_auth_login_phone", Json{{"payload", Json{{"phone", " "}, {"smsCode", " "}}}});
  ASSERT_FALSE(blank_phone);
  EXPECT_EQ(blank_phone.error(), "手机号不能为空");
}

TEST_F(AccountTest, SmsCodesAndRegistration) {
  auto blank = call_command("lumetra_auth_send_login_sms_code", Json{{"phone", "  "}});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "手机号不能为空");
  EXPECT_EQ(svc->requests().size(), 0u);

  EXPECT_EQ(call_command("lumetra_auth_send_login_sms_code", Json{{"phone", " 138 "}}), Json(nullptr));
  // Unlike the login command, this one sends a blank phone on, trimmed to empty text, as the
  // second logged body shows.
  EXPECT_EQ(call_command("lumetra_auth_send_register_sms_code", Json{{"phone", "  "}}), Json(nullptr));
  // The keys are out of order and one is unknown; the logged body has the fixed order, and extra
  // is gone.
  const Json person = {{"password", "pw"}, {"smsCode", "123456"}, {"phone", "139"}, {"username", "neo"},
                       {"subjectType", "personal"}, {"nickname", "Neo"}, {"extra", 1}};
  EXPECT_EQ(call_command("lumetra_auth_register_phone", Json{{"payload", person}}), Json(nullptr));
  EXPECT_EQ(call_command("lumetra_auth_register_email",
                         Json{{"payload", Json{{"appUrl", "u"}, {"password", " pw "}, {"email", "n@x"}}}}),
            Json(nullptr));
  const Json seen = svc->requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0]["path"], "/member/auth/login/sms-code");
  EXPECT_EQ(seen[0]["body"], R"({"phone":"138"})");
  EXPECT_EQ(seen[1]["body"], R"({"phone":""})");
  EXPECT_EQ(seen[2]["body"], R"({"subjectType":"personal","username":"neo","phone":"139","smsCode":"123456","password":"pw","nickname":"Neo"})");
  EXPECT_EQ(seen[3]["body"], R"({"email":"n@x","password":" pw ","appUrl":"u"})");
  for (const auto& s : seen) EXPECT_EQ(s["headers"].dump().find("Authorization"), std::string::npos);

  // The service's verdict comes back as its message.
  auto again = call_command("lumetra_auth_register_phone", Json{{"payload", person}});
  // The refusal depends on the same person having been registered above, which the development
  // service remembers.
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "账号已存在");
}

TEST_F(AccountTest, RefreshWithoutUsableSession) {
  // No file, then a blank token: empty answer, no request, the file stays.
  EXPECT_EQ(call_command("lumetra_auth_refresh_session", Json::object())->dump(), R"({"token":null,"userInfo":null})");
  lumetra::testing::write_file(auth_file(), R"({"token":"   ","userInfo":{"region":"CN"}})");
  EXPECT_EQ(call_command("lumetra_auth_refresh_session", Json::object())->dump(), R"({"token":null,"userInfo":null})");
  EXPECT_TRUE(std::filesystem::exists(auth_file()));

  // exp lies one second in the past, so the token has already run out when it is read.
  const std::string expired = "h." + b64url(R"({"exp":)" + std::to_string(std::time(nullptr) - 1) + "}") + ".s";
  // In order: a session without userInfo, an expired token, a token without three parts, and an
  // account of the other edition. Each can be judged from the file alone, so it is deleted without
  // asking the service, whereas the blank token above keeps its file.
  const std::string deleted_without_request[] = {
      R"({"token":"a.b.c"})",
      R"({"token":")" + expired + R"(","userInfo":{"region":"CN"}})",
      R"({"token":"notajwt","userInfo":{"region":"CN"}})",
      R"({"token":"a.b.c","userInfo":{"region":"EN"}})",
  };
  for (const auto& file : deleted_without_request) {
    lumetra::testing::write_file(auth_file(), file);
    EXPECT_EQ(call_command("lumetra_auth_refresh_session", Json::object())->dump(), R"({"token":null,"userInfo":null})")
        << file;
    EXPECT_FALSE(std::filesystem::exists(auth_file())) << file;
  }
  EXPECT_EQ(svc->requests().size(), 0u);

  // A damaged file is an error and stays.
  lumetra::testing::write_file(auth_file(), R"("text")");
  EXPECT_FALSE(call_command("lumetra_auth_refresh_session", Json::object()));
  EXPECT_TRUE(std::filesystem::exists(auth_file()));
}

TEST_F(AccountTest, RefreshProfileOutcomes) {
  // A three-part token whose middle is no base64 counts as valid: the profile is asked for and merged.
  const std::string token = sign_in(*svc, Json{{"memberId", "12345"}, {"region", "CN"}, {"note", "kept"}});
  // The profile gives memberId as a number and adds a nickname. After the merge memberId is text,
  // note, which this profile lacks, is still there, and the nickname comes last.
  svc->set_state(Json{{"members", Json{{"demo", Json{{"memberId", 12345}, {"nickname", "New"}}}}}});
  auto merged = call_command("lumetra_auth_refresh_session", Json::object());
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_EQ(merged->dump(), R"({"token":")" + token + R"(","userInfo":{"memberId":"12345","region":"CN","note":"kept","nickname":"New"}})");
  EXPECT_EQ(saved_session()["userInfo"], (*merged)["userInfo"]);
  const Json seen = svc->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["path"], "/member/center/profile");

  // Service down: the saved session is answered and kept; a legacy session without region is answered empty.
  // (Every attempt is dropped: the client may retry a connection closed under it.)
  svc->script(Json{{"path", "/member/center/profile"}, {"drop", true}, {"times", 0}});
  const Json before = saved_session();
  EXPECT_EQ(call_command("lumetra_auth_refresh_session", Json::object()), before);
  EXPECT_EQ(saved_session(), before);
  // This userInfo has no region, and with the service down none can be learned. The file still
  // stays, unlike the session without userInfo in the test before, which is deleted at once.
  sign_in(*svc, Json{{"memberId", "1"}});
  EXPECT_EQ(call_command("lumetra_auth_refresh_session", Json::object())->dump(), R"({"token":null,"userInfo":null})");
  EXPECT_TRUE(std::filesystem::exists(auth_file()));
  // times 0 keeps the drop rule in force for later calls, so it has to be cleared before other
  // profile replies are scripted.
  svc->reset();

  // Replies that sign the member out.
  const Json sign_outs[] = {
      Json{{"status", 401}, {"body", "no"}},
      Json{{"status", 200}, {"body", Json{{"code", 401}, {"msg", "x"}}}},
      Json{{"status", 200}, {"body", Json{{"code", 500}, {"msg", "Token Expired"}}}},
      Json{{"status", 200}, {"body", Json{{"code", 200}, {"data", Json{{"region", "EN"}}}}}},
  };
  // A sign-out can arrive as HTTP status 401, as code 401 inside a 200 reply, as a message about
  // an expired token, or as a profile of the other edition. The session is saved anew in each
  // round because the round before deleted it.
  for (const auto& reply : sign_outs) {
    sign_in(*svc, Json{{"memberId", "1"}, {"region", "CN"}});
    Json rule = reply;
    rule["path"] = "/member/center/profile";
    svc->script(rule);
    EXPECT_EQ(call_command("lumetra_auth_refresh_session", Json::object())->dump(), R"({"token":null,"userInfo":null})")
        << reply.dump();
    EXPECT_FALSE(std::filesystem::exists(auth_file())) << reply.dump();
  }
  // Another failure keeps the session.
  sign_in(*svc, Json{{"memberId", "1"}, {"region", "CN"}});
  // Code 500 alone does not sign out: the same code did so above because its message was Token
  // Expired.
  svc->script(Json{{"path", "/member/center/profile"}, {"status", 200}, {"body", Json{{"code", 500}, {"msg", "busy"}}}});
  EXPECT_EQ(call_command("lumetra_auth_refresh_session", Json::object()), Json(saved_session()));
}

TEST_F(AccountTest, RefreshThroughTheToolSignsOutOn401AndKeepsWhileDown) {
  // The token is good for another hour, so it passes the local expiry check and the request is
  // really sent.
  const std::string token = "h." + b64url(R"({"exp":)" + std::to_string(std::time(nullptr) + 3600) + "}") + ".s";
  const std::string file = R"({"token":")" + token + R"(","userInfo":{"memberId":"9","region":"CN"}})";
  lumetra::testing::write_file(auth_file(), file);
  svc->script(Json{{"path", "/member/center/profile"}, {"status", 401}, {"body", "unauthorized"}});
  auto r = invoke("lumetra_auth_refresh_session", "{}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Json::parse(r.out).dump(), R"({"token":null,"userInfo":null})");
  EXPECT_FALSE(std::filesystem::exists(auth_file()));

  lumetra::testing::write_file(auth_file(), file);
  // This run gets a base URL on port 1 of the local machine, where the connection is expected to
  // fail. That is not an error for the caller: the exit code is 0 and the saved session is
  // printed.
  r = invoke("lumetra_auth_refresh_session", "{}", {{"LUMETRA_API_BASE_URL", "http://127.0.0.1:1"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Json::parse(r.out), Json::parse(file));
  EXPECT_TRUE(std::filesystem::exists(auth_file()));
}

TEST_F(AccountTest, RefreshDoesNotOverwriteANewerSignIn) {
  sign_in(*svc, Json{{"memberId", "1"}, {"region", "CN"}}, "demo");
  // The profile reply takes 800 ms and the second sign-in happens after 300 ms, so it falls
  // between the request and its answer. The pause must be long enough for the refresh to have read
  // the first session, and shorter than the delay.
  svc->script(Json{{"path", "/member/center/profile"}, {"delayMs", 800}});
  auto pending = std::async(std::launch::async, [] { return call_command("lumetra_auth_refresh_session", Json::object()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string newer = sign_in(*svc, Json{{"memberId", "2"}, {"region", "CN"}}, "other");
  auto answer = pending.get();
  ASSERT_TRUE(answer) << answer.error();
  // The refresh started with the first token but must answer with the session now on file, and
  // must not write its own back.
  EXPECT_EQ((*answer)["token"], newer);
  EXPECT_EQ(saved_session()["token"], newer);
  EXPECT_EQ(saved_session()["userInfo"]["memberId"], "2");
}

TEST_F(AccountTest, RechargeHandoffAndSignedOutRefusals) {
  for (const char* file : {"", "{}", R"({"token":"   ","userInfo":{"region":"CN"}})"}) {
    // The empty string means that no file is written, so it has to come first: the later rounds
    // leave a file behind.
    if (*file) lumetra::testing::write_file(auth_file(), file);
    for (const char* command : {"lumetra_auth_create_recharge_handoff", "lumetra_member_get_balance",
                                "lumetra_member_get_transactions", "lumetra_member_get_consume_pricing_tips",
                                "lumetra_member_get_voices"}) {
      auto a = call_command(command, Json::object());
      ASSERT_FALSE(a) << command;
      EXPECT_EQ(a.error(), kNotSignedIn) << command;
    }
  }
  auto r = invoke("lumetra_member_get_balance", "{}");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find(kNotSignedIn), std::string::npos) << r.err;
  EXPECT_EQ(svc->requests().size(), 0u);

  const std::string token = sign_in(*svc, Json{{"memberId", "12345"}, {"region", "CN"}});
  auto handoff = call_command("lumetra_auth_create_recharge_handoff", Json::object());
  ASSERT_TRUE(handoff) << handoff.error();
  EXPECT_EQ((*handoff)["expiresIn"], 300);
  const Json seen = svc->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "POST");
  EXPECT_EQ(seen[0]["path"], "/member/auth/recharge-handoff");
  EXPECT_EQ(seen[0]["body"], "");
}
