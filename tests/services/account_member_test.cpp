// Balance, transactions, pricing tips and voices of the signed-in member, against the development service.
#include "account_support.h"

using namespace lumetra;
using namespace lumetra::testing::account;
using lumetra::testing::call_command;
using lumetra::testing::invoke;
using lumetra::testing::sign_in;

// The body is compared as text, so defaults, trimming and key order are all checked: the third
// case passes its keys shuffled and still expects pageNum first and includeRecharge last. A blank
// keyword is left out, a null pageSize becomes 10, and pageNum 0 and a false includeRecharge are
// sent as given.
TEST_F(AccountTest, TransactionQueries) {
  sign_in(*svc, Json{{"memberId", "12345"}, {"region", "CN"}});
  struct Case {
    Json args;
    std::string body;
  } cases[] = {
      {Json::object(), R"({"pageNum":1,"pageSize":10})"},
      {Json{{"pageNum", 0}, {"pageSize", nullptr}, {"keyword", "   "}, {"includeRecharge", false}},
       R"({"pageNum":0,"pageSize":10,"includeRecharge":false})"},
      {Json{{"includeRecharge", true}, {"endTime", " 2026-12-31 "}, {"type", "CONSUME"}, {"keyword", " 任务 "},
            {"startTime", "2026-01-01"}, {"pageSize", 30}, {"pageNum", 2}},
       R"({"pageNum":2,"pageSize":30,"keyword":"任务","type":"CONSUME","startTime":"2026-01-01","endTime":"2026-12-31","includeRecharge":true})"},
  };
  for (const auto& c : cases) {
    // The reset empties the request log, which is why each case can expect exactly one request.
    svc->reset();
    sign_in(*svc, Json{{"memberId", "12345"}, {"region", "CN"}});
    auto a = call_command("lumetra_member_get_transactions", c.args);
    ASSERT_TRUE(a) << a.error();
    EXPECT_TRUE((*a).contains("records"));
    const Json seen = svc->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["method"], "POST");
    EXPECT_EQ(seen[0]["path"], "/member/analytics/transactions");
    EXPECT_EQ(seen[0]["body"], c.body) << c.args.dump();
  }

  // Wrong argument types stop before any request.
  svc->reset();
  sign_in(*svc, Json{{"memberId", "12345"}, {"region", "CN"}});
  // A negative page, a fractional size, a number as keyword and text as flag are refused. The
  // message must name the offending key, taken here from the only member of the object.
  for (const Json& bad : {Json{{"pageNum", -1}}, Json{{"pageSize", 1.5}}, Json{{"keyword", 3}}, Json{{"includeRecharge", "yes"}}}) {
    auto a = call_command("lumetra_member_get_transactions", bad);
    ASSERT_FALSE(a) << bad.dump();
    EXPECT_NE(a.error().find("invalid args `" + bad.begin().key() + "` for command `lumetra_member_get_transactions`"),
              std::string::npos)
        << a.error();
  }
  EXPECT_EQ(svc->requests().size(), 0u);
}

TEST_F(AccountTest, BalanceAndPricingTips) {
  sign_in(*svc, Json{{"memberId", "12345"}, {"region", "CN"}});
  // invoke gives an exit code and printed output, so the answer is parsed from out; call_command
  // returns the value or the error directly.
  auto balance = invoke("lumetra_member_get_balance", "{}");
  ASSERT_EQ(balance.exit_code, 0) << balance.err;
  EXPECT_EQ(Json::parse(balance.out)["balance"], 1000);
  auto tips = call_command("lumetra_member_get_consume_pricing_tips", Json::object());
  ASSERT_TRUE(tips) << tips.error();
  ASSERT_EQ(tips->size(), 1u);
  EXPECT_TRUE((*tips)["list"].is_array());
  const Json seen = svc->requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]["path"], "/member/analytics/balance");
  EXPECT_EQ(seen[1]["path"], "/member/center/getConsumePricingTips");

  // Two invocations at once both run to completion.
  auto first = std::async(std::launch::async, [] { return call_command("lumetra_member_get_balance", Json::object()); });
  // The first call was started with launch::async so that it has its own thread; under the default
  // policy it could wait for get() and run after this one.
  auto second = call_command("lumetra_member_get_balance", Json::object());
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second);

  // The tips are wrapped whatever their shape.
  for (const Json& data : {Json::array(), Json{{"a", 1}}, Json("text")}) {
    reply_once(*svc, "GET", "/member/center/getConsumePricingTips", Json{{"code", 200}, {"data", data}});
    auto a = call_command("lumetra_member_get_consume_pricing_tips", Json::object());
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(*a, Json({{"list", data}}));
  }

  struct Failure {
    Json body;
    std::string prefix;
  } failures[] = {
      {Json{{"code", 200}, {"data", nullptr}}, "接口返回成功但缺少 data"},
      {Json(R"({"code":200,"code":200,"data":{}})"), "解析响应失败: "},
      {Json{{"code", 200}, {"msg", 5}, {"data", 1}}, "解析响应失败: "},
      {Json{{"code", 500}, {"msg", "余额服务异常"}}, "余额服务异常"},
  };
  // A success code without data is still a failure, while code 500 passes the service's own msg
  // on. The repeated code key is written as raw text because a Json object could not hold the same
  // key twice.
  for (const auto& f : failures) {
    reply_once(*svc, "GET", "/member/analytics/balance", f.body);
    auto a = call_command("lumetra_member_get_balance", Json::object());
    ASSERT_FALSE(a) << f.body.dump();
    // rfind with start position 0 matches only at the very beginning, so this is a prefix test.
    EXPECT_EQ(a.error().rfind(f.prefix, 0), 0u) << a.error();
  }
  // An extra key and a text code are accepted.
  reply_once(*svc, "GET", "/member/analytics/balance", Json(R"({"code":"200","msg":null,"data":{"b":1},"x":[1]})"));
  EXPECT_EQ(call_command("lumetra_member_get_balance", Json::object()), Json({{"b", 1}}));
}

TEST_F(AccountTest, VoiceList) {
  sign_in(*svc, Json{{"memberId", "12345"}, {"region", "CN"}});
  struct Case {
    Json args;
    std::string path;
  } cases[] = {
      {Json::object(), "/member/voice/list?languageCode=zh-CN"},
      {Json{{"languageCode", "   "}}, "/member/voice/list?languageCode=zh-CN"},
      {Json{{"languageCode", " en-US "}}, "/member/voice/list?languageCode=en-US"},
      // Inserted encoded, so the code can never add a query member or change the path.
      {Json{{"languageCode", "en US&x=1/../?"}}, "/member/voice/list?languageCode=en%20US%26x%3D1%2F..%2F%3F"},
  };
  for (const auto& c : cases) {
    auto a = call_command("lumetra_member_get_voices", c.args);
    ASSERT_TRUE(a) << a.error();
    EXPECT_TRUE(a->is_array());
    // The log is not reset between cases, so the newest request is the last one. In the final case
    // the space becomes %20, & becomes %26, = becomes %3D, / becomes %2F and ? becomes %3F; the
    // dots stay as they are.
    EXPECT_EQ(svc->requests().back()["path"], c.path) << c.args.dump();
  }
  auto zh = call_command("lumetra_member_get_voices", Json::object());
  EXPECT_EQ(zh->size(), 6u);  // the development service's built-in Chinese voices

  // Data that is not a list gives an empty list of voices, whereas data that is absent, as in the
  // next reply, is an error.
  reply_once(*svc, "GET", "/member/voice/list", Json{{"code", 200}, {"data", Json{{"rows", Json::array({1})}}}});
  EXPECT_EQ(call_command("lumetra_member_get_voices", Json::object()), Json::array());
  reply_once(*svc, "GET", "/member/voice/list", Json{{"code", 200}});
  auto missing = call_command("lumetra_member_get_voices", Json::object());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "接口返回成功但缺少 data");
}

TEST_F(AccountTest, VoiceCreation) {
  // The payload must travel unchanged: the spaces around the name and the extra key seventh are
  // there to show up trimming or filtering.
  const Json good = {{"voiceName", " 我的声音 "}, {"gender", "female"}, {"voiceGroup", "自定义"}, {"style", "温柔"},
                     {"description", "d"}, {"voiceUrl", "https://x/a.mp3"}, {"seventh", Json{{"k", 1}}}};
  // A number counts as a missing name, and a payload with only a blank gender still reports
  // voiceName, so the name is checked before the gender.
  struct Case {
    Json payload;
    std::string error;
  } cases[] = {
      {Json::array(), "音色参数格式不正确"},
      {Json(nullptr), "音色参数格式不正确"},
      {Json{{"voiceName", 5}}, "voiceName 不能为空"},
      {Json{{"gender", " "}}, "voiceName 不能为空"},
      {[&] { Json p = good; p["gender"] = "  "; return p; }(), "gender 不能为空"},
      {[&] { Json p = good; p.erase("voiceUrl"); return p; }(), "voiceUrl 不能为空"},
  };
  // Signed out: the payload errors still come first.
  for (const auto& c : cases) {
    auto a = call_command("lumetra_member_create_voice", Json{{"payload", c.payload}});
    ASSERT_FALSE(a) << c.payload.dump();
    EXPECT_EQ(a.error().rfind(c.error, 0), 0u) << a.error();
  }
  // A complete payload gets past those checks and is stopped by the sign-in check, still without a
  // request.
  auto signed_out = call_command("lumetra_member_create_voice", Json{{"payload", good}});
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error(), "当前未登录，请先登录");
  EXPECT_EQ(svc->requests().size(), 0u);

  sign_in(*svc, Json{{"memberId", "12345"}, {"region", "CN"}});
  auto created = call_command("lumetra_member_create_voice", Json{{"payload", good}});
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ((*created)["voiceName"], " 我的声音 ");
  const Json seen = svc->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "POST");
  EXPECT_EQ(seen[0]["path"], "/member/voice");
  EXPECT_EQ(body_of(seen[0]), good);
  EXPECT_EQ(seen[0]["body"], good.dump());
}

TEST_F(AccountTest, ARedirectToAnotherOriginIsNotTheServicesAnswer) {
  sign_in(*svc, Json{{"memberId", "12345"}, {"region", "CN"}});
  lumetra::testing::DevService other;
  // A good answer waits at the other origin, so a followed redirect would show up both as a
  // successful balance of 1 and as an entry in that service's log.
  other.script(Json{{"path", "/member/analytics/balance"}, {"status", 200}, {"body", Json{{"code", 200}, {"data", {{"balance", 1}}}}}});
  svc->script(Json{{"method", "GET"}, {"path", "/member/analytics/balance"}, {"status", 302},
                   {"headers", {{"Location", other.base_url() + "/member/analytics/balance"}}}, {"body", ""}});
  auto moved = call_command("lumetra_member_get_balance", Json::object());
  // The streamed message is evaluated only when the check fails, that is when moved holds a value,
  // so the dereference is valid.
  EXPECT_FALSE(moved) << moved->dump();
  EXPECT_EQ(other.requests().size(), 0u);

  // Within the service's own origin a redirect is still followed.
  svc->reset();
  sign_in(*svc, Json{{"memberId", "12345"}, {"region", "CN"}});
  // The Location is a bare path and therefore resolves to the same origin. The balance of 7 is
  // scripted only at the second path, which proves that the hop was made.
  svc->script(Json{{"method", "GET"}, {"path", "/member/analytics/balance"}, {"status", 307},
                   {"headers", {{"Location", "/member/analytics/balance-v2"}}}, {"body", ""}});
  svc->script(Json{{"method", "GET"}, {"path", "/member/analytics/balance-v2"}, {"status", 200},
                   {"body", Json{{"code", 200}, {"data", {{"balance", 7}}}}}});
  EXPECT_EQ(call_command("lumetra_member_get_balance", Json::object()), Json({{"balance", 7}}));
}
