// Subscription, order, notification, announcement, configuration and style commands against the
// development member service.
#include <gtest/gtest.h>

#include <regex>

#include <future>
#include <thread>

#include "commands/table.h"
#include "services/config_values.h"
#include "services/styles.h"
#include "services/support/service_env.h"

using namespace lumetra;
using lumetra::testing::shared_service;
namespace fs = std::filesystem;

namespace {

// Fixture for the command tests. What the service recorded is the main evidence: paths() flattens
// it into "METHOD path?query" strings in recorded order, so one comparison checks the method,
// encoding, query, order and number of requests. Signing in leaves no entry there, so a test can
// compare with an exact list right after sign_in().
class CommerceTest : public lumetra::testing::ServiceTest {
 protected:
  void sign_in() { lumetra::testing::sign_in(*svc, Json{{"memberId", "12345"}, {"region", "CN"}}); }
  // Paths (with query) of the recorded requests.
  std::vector<std::string> paths() {
    // An entry reads like "GET /member/style/list?region=CN". An empty result shows that a command
    // was refused before it reached the service.
    std::vector<std::string> out;
    for (const auto& r : svc->requests()) out.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
    return out;
  }
  // The argument must hold a "rules" key: the lookup is on a const object, which cannot add a
  // missing one.
  void script(const Json& wrapped) { svc->script(wrapped["rules"]); }
};

// Runs a command inside this process and gives its answer or its error text. Tests that need the
// exit code, the output streams or a fresh process use invoke() instead.
std::expected<Json, std::string> call(const std::string& name, Json args) { return lumetra::testing::call_command(name, std::move(args)); }

// Builds a rule whose envelope carries `data`; the commands hand back only that inner value.
// Matching is by prefix, so "/pay/wechat/queryPayOrder/" also answers for an order number appended
// to it. Without a "times" entry the rule serves a single request, so a test that calls again must
// script again.
Json ok_rule(const std::string& method, const std::string& path_prefix, const Json& data) {
  return Json{{"method", method}, {"pathPrefix", path_prefix}, {"status", 200},
              {"body", Json{{"code", 200}, {"msg", "ok"}, {"data", data}}}};
}

}  // namespace

TEST_F(CommerceTest, SignedOutCommandsSendNothing) {
  // Each entry has well-formed arguments, so the refusal can only come from the missing session
  // and not from an argument check.
  const std::vector<std::pair<std::string, Json>> cases = {
      {"lumetra_subscription_list_products", Json::object()},
      {"lumetra_subscription_get_current", Json::object()},
      {"lumetra_subscription_list_orders", Json::object()},
      {"lumetra_subscription_close_order", Json{{"orderNo", "A1"}}},
      {"lumetra_pay_query_wechat_order", Json{{"orderNo", "A1"}}},
      {"lumetra_notification_mark_read", Json{{"id", "1"}, {"client", "desktop"}, {"lang", "zh-CN"}}},
      {"lumetra_announcement_list_history", Json{{"client", "desktop"}, {"lang", "zh-CN"}}},
      {"lumetra_style_list", Json::object()},
      {"lumetra_style_delete_custom", Json{{"id", 3}}},
  };
  for (const auto& [name, args] : cases) {
    auto a = call(name, args);
    ASSERT_FALSE(a) << name;
    EXPECT_EQ(a.error(), "当前未登录，请先登录") << name;
  }
  // The sign-in check has to come before any request; a command that asked the service first would
  // leave an entry here.
  EXPECT_TRUE(paths().empty());

  // Through the real tool as well.
  auto r = lumetra::testing::invoke("lumetra_subscription_get_order", R"({"orderNo":"X"})");
  // The tool reports the same refusal as exit code 1, with the text on standard error.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("当前未登录，请先登录"), std::string::npos) << r.err;
  EXPECT_TRUE(paths().empty());
}

TEST_F(CommerceTest, OrderPagingDefaultsAndBounds) {
  sign_in();
  // An absent or null value takes the default, 1 for the page and 10 for the size. A given number
  // is moved into range instead: size 0 becomes 1, not 10, and size 500 becomes 100.
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json::object(), "pageNum=1&pageSize=10"},
      {Json{{"pageNum", 0}, {"pageSize", 0}}, "pageNum=1&pageSize=1"},
      {Json{{"pageNum", 3}, {"pageSize", 500}}, "pageNum=3&pageSize=100"},
      {Json{{"pageNum", nullptr}, {"pageSize", 100}}, "pageNum=1&pageSize=100"},
  };
  for (const auto& [args, query] : cases) {
    // Empties the record so that paths() holds just this case's request. The session is set up
    // again after it, before the command runs.
    svc->reset();
    sign_in();
    auto a = call("lumetra_subscription_list_orders", args);
    ASSERT_TRUE(a) << a.error();
    ASSERT_EQ(paths(), std::vector<std::string>{"GET /member/subscription/orders?" + query}) << args.dump();
  }
  // A numeric text is not converted to a number. The error names both the argument and the
  // command.
  auto bad = call("lumetra_subscription_list_orders", Json{{"pageNum", "2"}});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("invalid args `pageNum` for command `lumetra_subscription_list_orders`"), std::string::npos)
      << bad.error();
}

TEST_F(CommerceTest, CreateOrderChecksThePayloadAndAddsTheQrCode) {
  sign_in();
  // The refusals, in turn: a payload that is not an object, a missing key, a product code of the
  // wrong type, and one that is blank after trimming. A number and a blank text get the same
  // message as a missing value.
  const std::vector<std::pair<Json, std::string>> refused = {
      {Json::array({1}), "订阅订单参数格式不正确"},
      {Json{{"productCode", "BASIC_MONTH"}}, "idempotencyKey 不能为空"},
      {Json{{"productCode", 5}, {"idempotencyKey", "k"}}, "productCode 不能为空"},
      {Json{{"productCode", "  "}, {"idempotencyKey", "k"}}, "productCode 不能为空"},
  };
  for (const auto& [payload, text] : refused) {
    auto a = call("lumetra_subscription_create_order", Json{{"payload", payload}});
    ASSERT_FALSE(a) << payload.dump();
    EXPECT_EQ(a.error(), text);
  }
  // All four payloads were refused locally, so no order could have been created by a half-valid
  // request.
  EXPECT_TRUE(paths().empty());

  // The payload reaches the service unchanged, spaces and extra keys included.
  script(Json{{"rules", Json::array({ok_rule("POST", "/member/subscription/orders",
                                                  Json{{"order", {{"no", "S1"}}}, {"qrSvg", "old"},
                                                       {"paymentUrl", "weixin://wxpay/bizpayurl?pr=S1"}})})}});
  // The spaces around BASIC matter: the check trims only to decide whether the code is blank, and
  // the value sent keeps them.
  const Json payload = {{"productCode", " BASIC "}, {"idempotencyKey", "k-1"}, {"extra", {1, 2}}};
  auto a = call("lumetra_subscription_create_order", Json{{"payload", payload}});
  ASSERT_TRUE(a) << a.error();
  const Json seen = svc->requests();
  ASSERT_EQ(seen.size(), 1u);
  // Compares parsed values, so spacing between the tokens of the body does not matter while every
  // key and value does.
  EXPECT_EQ(Json::parse(seen[0]["body"].get<std::string>()), payload);
  // The scripted reply already has qrSvg set to "old". Finding the colour in the result proves
  // that the value was replaced by a drawing made from paymentUrl.
  const std::string svg = (*a)["qrSvg"];
  EXPECT_NE(svg.find("#111827"), std::string::npos);
  // Adding the code must not disturb the reply's own keys: "order" is still the first one.
  EXPECT_EQ(a->begin().key(), "order");

  // Blank or absent paymentUrl: no qrSvg.
  for (const Json& data : {Json{{"paymentUrl", "  "}}, Json{{"order", 1}}}) {
    // Scripted anew in each pass, because the rule is used up by the one order request that
    // follows.
    script(Json{{"rules", Json::array({ok_rule("POST", "/member/subscription/orders", data)})}});
    auto b = call("lumetra_subscription_create_order", Json{{"payload", payload}});
    ASSERT_TRUE(b) << b.error();
    // The whole answer equals the scripted data, so neither an empty nor a null qrSvg was added.
    EXPECT_EQ(*b, data);
  }
}

// Nothing is scripted here: the service's own order handling answers. The order made by the
// separate tool process is read and closed by in-process calls, so both ways of running a command
// must share the session and the service.
TEST_F(CommerceTest, RealOrderRoundTripThroughTheTool) {
  sign_in();
  auto created = lumetra::testing::invoke(
      "lumetra_subscription_create_order",
      R"({"payload":{"productCode":"BASIC_M1","idempotencyKey":"6f7d3c1e-0000-4000-8000-000000000001"}})");
  ASSERT_EQ(created.exit_code, 0) << created.err;
  // Parsing the whole of standard output also shows that the tool prints nothing there besides the
  // JSON answer.
  const Json order = Json::parse(created.out);
  EXPECT_NE(order["qrSvg"].get<std::string>().find("#111827"), std::string::npos);
  const std::string no = order["order"]["subscriptionOrderNo"];

  // The padding is trimmed before the number goes into the path; otherwise the lookup would ask
  // for a different order.
  auto got = call("lumetra_subscription_get_order", Json{{"orderNo", "  " + no + " "}});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((*got)["subscriptionOrderNo"], no);
  auto closed = call("lumetra_subscription_close_order", Json{{"orderNo", no}});
  ASSERT_TRUE(closed) << closed.error();
  // Closing answers null, so the new state can only be seen by reading the order again.
  EXPECT_TRUE(closed->is_null());
  auto after = call("lumetra_subscription_get_order", Json{{"orderNo", no}});
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["status"], "CLOSED");

  auto current = lumetra::testing::invoke("lumetra_subscription_get_current", "{}");
  ASSERT_EQ(current.exit_code, 0) << current.err;
  // Having no subscription is a normal answer: the tool prints null and exits with 0.
  EXPECT_EQ(Json::parse(current.out), Json(nullptr));

  // Argument names are matched exactly. The snake-case spelling counts as a missing `orderNo`, and
  // the error names the expected spelling.
  auto snake = call("lumetra_subscription_get_order", Json{{"order_no", no}});
  ASSERT_FALSE(snake);
  EXPECT_NE(snake.error().find("`orderNo`"), std::string::npos);
  auto blank = call("lumetra_subscription_close_order", Json{{"orderNo", "  "}});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "订阅订单号不能为空");
}

TEST_F(CommerceTest, OrderNumbersCannotRedirectARequest) {
  sign_in();
  // Prefix "/" with "times" 0 answers every request, however many come. A call that went to the
  // wrong path would succeed too, so the list of paths further down is what decides this test.
  script(Json{{"rules", Json::array({Json{{"pathPrefix", "/"}, {"times", 0}, {"status", 200},
                                                {"body", Json{{"code", 200}, {"msg", "ok"}, {"data", "10"}}}}})}});
  // The slashes, "?", "=" and "&" must arrive as %2F, %3F, %3D and %26. The value then stays one
  // path segment and cannot add a query or reach another endpoint.
  ASSERT_TRUE(call("lumetra_subscription_get_order", Json{{"orderNo", "../../member/info?x=1&y"}}));
  ASSERT_TRUE(call("lumetra_subscription_close_order", Json{{"orderNo", "a/b"}}));
  // Trimming comes before encoding: " W/1? " becomes "W/1?" and then W%2F1%3F in the path.
  auto wechat = call("lumetra_pay_query_wechat_order", Json{{"orderNo", " W/1? "}});
  ASSERT_TRUE(wechat) << wechat.error();
  // The answer keeps the order number as given (trimmed), not encoded.
  EXPECT_EQ(*wechat, (Json{{"orderNo", "W/1?"}, {"status", "10"}}));
  EXPECT_EQ(paths(), (std::vector<std::string>{
                         "GET /member/subscription/orders/..%2F..%2Fmember%2Finfo%3Fx%3D1%26y",
                         "POST /member/subscription/orders/a%2Fb/close",
                         "GET /pay/wechat/queryPayOrder/W%2F1%3F",
                     }));
  auto blank = call("lumetra_pay_query_wechat_order", Json{{"orderNo", " "}});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "orderNo 不能为空");
  // Dot segments are kept by the encoding and folded by the HTTP client: refused before any request.
  for (const char* dots : {".", "..", " .. "}) {
    // The padded " .. " shows that the dot check looks at the trimmed value. The message is the
    // one used for a blank number.
    EXPECT_EQ(call("lumetra_subscription_get_order", Json{{"orderNo", dots}}).error(), "订阅订单号不能为空") << dots;
    EXPECT_EQ(call("lumetra_subscription_close_order", Json{{"orderNo", dots}}).error(), "订阅订单号不能为空") << dots;
    EXPECT_EQ(call("lumetra_pay_query_wechat_order", Json{{"orderNo", dots}}).error(), "orderNo 不能为空") << dots;
    // The configuration key becomes a path segment as well, so it follows the same rule. With
    // forceRefresh the cache cannot supply the answer.
    EXPECT_EQ(call("lumetra_config_get", Json{{"configKey", dots}, {"forceRefresh", true}}).error(), "config_key 不能为空") << dots;
  }
  // Still the three requests from above: neither the blank number nor the dot segments sent
  // anything.
  EXPECT_EQ(paths().size(), 3u);
}

TEST_F(CommerceTest, WechatStatusAndCurrentSubscriptionPassDataThrough) {
  sign_in();
  // The status is the number 10 here, while the test above scripts the text "10". The command
  // passes on either without changing its type.
  script(Json{{"rules", Json::array({ok_rule("GET", "/pay/wechat/queryPayOrder/", 10),
                                          ok_rule("GET", "/member/subscription/current", Json{{"tierName", "Pro"}})})}});
  auto w = call("lumetra_pay_query_wechat_order", Json{{"orderNo", " 77 "}});
  ASSERT_TRUE(w) << w.error();
  // Comparing the dumped text tells 10 from "10" and also fixes the order of the keys.
  EXPECT_EQ(w->dump(), R"({"orderNo":"77","status":10})");
  auto c = call("lumetra_subscription_get_current", Json::object());
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(*c, (Json{{"tierName", "Pro"}}));
}

TEST_F(CommerceTest, NotificationAndAnnouncementLists) {
  sign_in();
  // Covers the kinds of id a row can have. Whole numbers turn into text, 7 into "7" and -3 into
  // "-3"; the fraction 1.5 and the text "x" stay as they are.
  const Json rows_obj = {{"rows", Json::array({Json{{"announcementId", 7}, {"title", "a"}},
                                                Json{{"announcementId", -3}}, Json{{"announcementId", 1.5}},
                                                Json{{"announcementId", "x"}}})},
                         {"total", 4}};
  // The three replies have different shapes: an object with rows, a bare array, and an object
  // without rows. All of them must be accepted.
  script(Json{{"rules", Json::array({ok_rule("GET", "/member/notification/unread", rows_obj),
                                          ok_rule("GET", "/member/announcement/unread",
                                                  Json::array({Json{{"announcementId", 9}}})),
                                          ok_rule("GET", "/member/announcement/list", Json{{"total", 0}})})}});
  auto n = call("lumetra_notification_list_unread", Json{{"client", "desk top"}, {"lang", "zh-CN"}});
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(n->dump(),
            R"({"rows":[{"announcementId":"7","title":"a"},{"announcementId":"-3"},{"announcementId":1.5},{"announcementId":"x"}],"total":4})");
  auto a = call("lumetra_announcement_list_unread", Json{{"client", "desktop"}, {"lang", "en-US"}});
  ASSERT_TRUE(a) << a.error();
  // In a bare array the ids are converted in the same way as under "rows".
  EXPECT_EQ(a->dump(), R"([{"announcementId":"9"}])");
  auto h = call("lumetra_announcement_list_history", Json{{"client", "desktop"}, {"lang", "zh-CN"}});
  ASSERT_TRUE(h) << h.error();
  // With no rows there is nothing to convert, and no empty list is added.
  EXPECT_EQ(*h, (Json{{"total", 0}}));
  // Real dev-service replies for the rest.
  ASSERT_TRUE(call("lumetra_notification_list_history",
                   Json{{"client", "desktop"}, {"lang", "zh-CN"}, {"pageNum", 0}, {"pageSize", 0}}));
  // Both unread lists default to 50 entries and the announcement history to 20. Explicit zeros are
  // forwarded as they are, unlike the order list, which raises them to 1. The space in "desk top"
  // is sent as %20.
  EXPECT_EQ(paths(), (std::vector<std::string>{
                         "GET /member/notification/unread?client=desk%20top&lang=zh-CN&pageNum=1&pageSize=50",
                         "GET /member/announcement/unread?client=desktop&lang=en-US&pageNum=1&pageSize=50",
                         "GET /member/announcement/list?client=desktop&lang=zh-CN&pageNum=1&pageSize=20",
                         "GET /member/notification/list?client=desktop&lang=zh-CN&pageNum=0&pageSize=0",
                     }));
}

TEST_F(CommerceTest, MarkReadParsesTheIdStrictly) {
  sign_in();
  // The id is read as a number and written out again, so "0042" appears in the path as 42.
  auto n = lumetra::testing::invoke("lumetra_notification_mark_read",
                                    R"({"id":"0042","client":"desktop","lang":"zh-CN"})");
  ASSERT_EQ(n.exit_code, 0) << n.err;
  // Only the first four characters are compared, which leaves room for a line end after the value.
  EXPECT_EQ(n.out.substr(0, 4), "null");
  ASSERT_TRUE(call("lumetra_announcement_mark_read", Json{{"id", "-5"}, {"client", "d k"}, {"lang", "zh-CN"}}));
  // A leading plus is accepted and dropped. An empty client is left out of the query, just as an
  // absent one is in the next call.
  ASSERT_TRUE(call("lumetra_announcement_mark_read", Json{{"id", "+12"}, {"client", ""}, {"lang", "en-US"}}));
  ASSERT_TRUE(call("lumetra_announcement_mark_read", Json{{"id", "3"}, {"lang", "en-US"}}));
  EXPECT_EQ(paths(), (std::vector<std::string>{
                         "POST /member/notification/42/read?client=desktop&lang=zh-CN",
                         "POST /member/announcement/-5/read?client=d%20k&lang=zh-CN",
                         "POST /member/announcement/12/read?lang=en-US",
                         "POST /member/announcement/3/read?lang=en-US",
                     }));
  // Drops the four requests above, so that the check for an empty record at the end covers only
  // the refused ids.
  svc->reset();
  sign_in();
  // Ids are not trimmed, unlike order numbers, so "42 " is refused. A sign needs digits after it
  // and only one is allowed. The last value is one more than 9223372036854775807, the largest
  // signed 64-bit number.
  for (const std::string id : {"42 ", " 42", "", "+", "-", "+-1", "1a", "9223372036854775808"}) {
    for (const std::string name : {"lumetra_notification_mark_read", "lumetra_announcement_mark_read"}) {
      auto a = call(name, Json{{"id", id}, {"client", "desktop"}, {"lang", "zh-CN"}});
      ASSERT_FALSE(a) << name << " " << id;
      // The message repeats the id exactly as it was given, spaces included.
      EXPECT_EQ(a.error(), "invalid id: " + id);
    }
  }
  EXPECT_TRUE(paths().empty());
}

TEST_F(CommerceTest, ConfigGetCachesAndParses) {
  // The service holds every configuration value as text. No one signs in during this test, so
  // reading configuration must work without a session.
  svc->set_state(Json{{"config", {{"obj", R"( {"a":1} )"}, {"num", "42"}, {"bool", "true"},
                                  {"text", "  not json "}, {"blank", "   "}}}});
  // Text that parses as JSON comes back as that value, so "42" becomes the number 42. Other text
  // is returned with its spaces kept, and blank text becomes an empty string.
  const std::vector<std::pair<std::string, Json>> cases = {
      {"obj", Json{{"a", 1}}}, {"num", 42}, {"bool", true}, {"text", "  not json "}, {"blank", ""}};
  for (const auto& [key, expected] : cases) {
    // The key is trimmed before use, so later reads with the bare key find the same cache entry.
    auto a = call("lumetra_config_get", Json{{"configKey", " " + key + " "}});
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(*a, expected) << key;
  }
  // One request for each of the five keys: the first reads found nothing in the cache.
  ASSERT_EQ(paths().size(), cases.size());
  // A second read within the cache lifetime sends nothing; forceRefresh fetches again.
  auto r = lumetra::testing::invoke("lumetra_config_get", R"({"configKey":"obj"})");
  ASSERT_EQ(r.exit_code, 0) << r.err;  // separate process: its own cache
  ASSERT_TRUE(call("lumetra_config_get", Json{{"configKey", "obj"}}));
  // The one extra request belongs to the tool's process. The in-process read of the same key was
  // served from the cache filled by the loop.
  EXPECT_EQ(paths().size(), cases.size() + 1);
  ASSERT_TRUE(call("lumetra_config_get", Json{{"configKey", "obj"}, {"forceRefresh", true}}));
  EXPECT_EQ(paths().size(), cases.size() + 2);
  // useCache false neither reads nor stores.
  ASSERT_TRUE(call("lumetra_config_get", Json{{"configKey", "num"}, {"useCache", false}}));
  // Emptied so that "bool" is no longer cached. The uncached read that follows must not put it
  // back, and therefore the plain read after it has to fetch again.
  services::lumetra::clear_config_cache();
  ASSERT_TRUE(call("lumetra_config_get", Json{{"configKey", "bool"}, {"useCache", false}}));
  ASSERT_TRUE(call("lumetra_config_get", Json{{"configKey", "bool"}}));
  // Counted from the five first reads: one by the tool, one forced, one for "num" and two for
  // "bool" make five more.
  EXPECT_EQ(paths().size(), cases.size() + 5);

  auto blank = call("lumetra_config_get", Json{{"configKey", "  "}});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "config_key 不能为空");
  // A key the service does not have is an error, in contrast to the blank value above, which gives
  // an empty string.
  auto missing = call("lumetra_config_get", Json{{"configKey", "nothing"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "配置获取失败：configValue 为空");
}

TEST_F(CommerceTest, SelectStyleDegradesAndMerges) {
  // Signed out: no presets, the configured video list, default image list.
  auto out = call("lumetra_config_get_select_style", Json::object());
  ASSERT_TRUE(out) << out.error();
  // Being signed out is not an error for this command: the presets are left empty and the
  // resolution lists are still delivered.
  EXPECT_EQ((*out)["styles"], Json::array());
  EXPECT_EQ((*out)["video_resolutions"].size(), 1u);
  EXPECT_EQ((*out)["img_resolutions"], services::lumetra::default_resolutions());

  sign_in();
  // Four local records for four cases: a plain style, one with the name of a preset, an override
  // whose preset 999 is not in the service's list, and an override of preset 1 under a new name.
  lumetra::testing::write_file(
      home.config_dir() / "assets" / "custom_style.json",
      Json{{"styles", Json::array({Json{{"name", "mine"}, {"description", "d"}, {"img_url", "imgs/mine.png"}},
                                   Json{{"name", "赛博朋克"}, {"description", "dup"}},
                                   Json{{"name", "ghost"}, {"isLocalOverride", true}, {"remoteId", "999"}},
                                   Json{{"name", "ink2"}, {"remoteId", 1}, {"description", "mine ink"}}})}}
          .dump());
  svc->set_state(Json{{"config", {{"select_style", R"({"video_resolutions":"text"})"}}}});
  // The first call already read this configuration value, so forceRefresh is needed to see the new
  // one. The region is trimmed and put in capitals, as the CN in the recorded request shows.
  out = call("lumetra_config_get_select_style", Json{{"region", " cn "}, {"forceRefresh", true}});
  ASSERT_TRUE(out) << out.error();
  // A value that is not a list is passed on unchanged instead of being replaced by the defaults.
  EXPECT_EQ((*out)["video_resolutions"], "text");
  std::vector<std::string> names;
  for (const auto& s : (*out)["styles"]) names.push_back(s["name"]);
  // Local records lead, in file order. The name shared with a preset occurs once, after them,
  // although its local record is second in the file. Preset 1 gets no entry of its own because
  // ink2 stands in for it, and "ghost" stays although its preset is unknown.
  EXPECT_EQ(names, (std::vector<std::string>{"mine", "ghost", "ink2", "赛博朋克"}));
  const Json& ink = (*out)["styles"][2];
  // The record had only a numeric remoteId. The merge turns that into the text id "1", marks the
  // entry as an override and supplies bg_color, while the record's own description wins.
  EXPECT_EQ(ink["id"], "1");
  EXPECT_EQ(ink["isLocalOverride"], true);
  EXPECT_EQ(ink["description"], "mine ink");
  EXPECT_EQ(ink["bg_color"], "#eeeeee");
  // The relative img_url is resolved against the styles folder to give a path that can be opened.
  EXPECT_EQ((*out)["styles"][0]["img_path"],
            (services::lumetra::styles_assets_dir() / "imgs/mine.png").string());
  // Searched for rather than compared as a list, because configuration reads are recorded as well.
  const auto seen = paths();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "GET /member/style/list?region=CN"), seen.end());
}

TEST_F(CommerceTest, StyleListCopyAndServiceSave) {
  sign_in();
  auto list = call("lumetra_style_list", Json{{"region", "en"}});
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ((*list)[0]["name"], "Watercolor");
  // The id may be a text with a plus sign; "+2" selects preset 2.
  auto copied = call("lumetra_style_copy_to_custom", Json{{"id", "+2"}});
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ((*copied)["name"], "赛博朋克");
  // Null and blank ids get their own message. An absent id, tried further down, fails earlier as a
  // missing argument.
  for (const Json& id : {Json(nullptr), Json("  ")}) {
    auto a = call("lumetra_style_copy_to_custom", Json{{"id", id}});
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error(), "invalid id: id is required");
  }
  // The surrounding spaces are trimmed, as the message shows, but negative ids are refused.
  auto neg = call("lumetra_style_copy_to_custom", Json{{"id", " -2 "}});
  ASSERT_FALSE(neg);
  EXPECT_EQ(neg.error(), "invalid id: -2");
  auto missing = call("lumetra_style_copy_to_custom", Json::object());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("`id`"), std::string::npos);

  // When signed in and not marked as a local override, the style is saved at the service. Name and
  // description are trimmed; a local picture path is no use to the service, so imgUrl is sent
  // empty.
  auto saved = call("lumetra_style_save_custom",
                    Json{{"name", " S "}, {"description", " D "}, {"imagePath", "/tmp/local.png"}});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ((*saved)["sourceType"], "CUSTOM");
  const Json seen = svc->requests();
  // Compared as raw text, so the order of the keys in the body is checked too.
  EXPECT_EQ(seen.back()["body"], R"({"name":"S","description":"D","imgUrl":""})");
  ASSERT_TRUE(call("lumetra_style_save_custom",
                   Json{{"name", "S2"}, {"description", "D"}, {"imagePath", " https://x.invalid/a.png "}}));
  EXPECT_EQ(svc->requests().back()["body"], R"({"name":"S2","description":"D","imgUrl":"https://x.invalid/a.png"})");
  // Neither of the two saves touched the local file: a style is stored in one place only.
  EXPECT_FALSE(std::filesystem::exists(services::lumetra::custom_styles_file_path()));

  // The third case has a blank name and a bad remoteId and reports the remoteId, so that check
  // comes before the one for the name.
  const std::vector<std::pair<Json, std::string>> refused = {
      {Json{{"name", " "}, {"description", "d"}}, "请输入风格名称"},
      {Json{{"name", "n"}, {"description", " "}}, "请输入风格提示词"},
      {Json{{"name", " "}, {"description", "d"}, {"remoteId", "-1"}}, "invalid remoteId: -1"},
      {Json{{"name", "n"}, {"description", "d"}, {"remoteId", true}}, "invalid remoteId: expected number or string"},
  };
  for (const auto& [args, text] : refused) {
    auto a = call("lumetra_style_save_custom", args);
    ASSERT_FALSE(a) << args.dump();
    EXPECT_EQ(a.error(), text);
  }
}

TEST_F(CommerceTest, LocalSavesAndDeletes) {
  // Signed out: a local save works.
  const auto picture = home.path() / "X.PNG";
  lumetra::testing::write_file(picture, "png-bytes");
  auto r = lumetra::testing::invoke(
      "lumetra_style_save_custom",
      Json{{"name", "a b/c"}, {"description", "p"}, {"imagePath", picture.string()}, {"isLocalOverride", true},
           {"remoteId", "+12"}, {"originalName", " Orig "}}
          .dump());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Json rec = Json::parse(r.out);
  // The stored picture is named after the style. The space and the slash become underscores, so
  // the name cannot create a subfolder, and the extension keeps its capitals.
  EXPECT_EQ(rec["img_url"], "imgs/a_b_c.PNG");
  // "+12" is normalised to "12". Without one common form, the next save with the number 12 would
  // not be recognised as the same preset.
  EXPECT_EQ(rec["remoteId"], "12");
  EXPECT_EQ(rec["originalName"], "Orig");
  const auto stored = services::lumetra::styles_assets_dir() / "imgs" / "a_b_c.PNG";
  // The picture itself is copied, so the style does not depend on the original file staying where
  // it was.
  EXPECT_EQ(lumetra::testing::read_file(stored), "png-bytes");
  EXPECT_EQ(rec["img_path"], stored.string());

  // A second override of preset 12 replaces the first.
  ASSERT_TRUE(call("lumetra_style_save_custom", Json{{"name", "other"}, {"description", "p2"},
                                                     {"isLocalOverride", true}, {"remoteId", 12}}));
  auto styles = services::lumetra::load_custom_styles_lossy();
  // The names differ and the first remoteId was a text, yet only one record is left: overrides are
  // matched by preset, not by name.
  ASSERT_EQ(styles.size(), 1u);
  EXPECT_EQ(styles[0]["name"], "other");

  // Two parallel saves both survive.
  std::thread t1([] {
    auto a = call("lumetra_style_save_custom", Json{{"name", "p1"}, {"description", "d"}, {"isLocalOverride", true}});
    EXPECT_TRUE(a) << a.error();
  });
  // Both saves change the same file. If one read the list before the other had written its record,
  // the later write would lose that record.
  std::thread t2([] {
    auto a = call("lumetra_style_save_custom", Json{{"name", "p2"}, {"description", "d"}, {"isLocalOverride", true}});
    EXPECT_TRUE(a) << a.error();
  });
  t1.join();
  t2.join();
  // The override "other" plus p1 and p2.
  EXPECT_EQ(services::lumetra::load_custom_styles_lossy().size(), 3u);

  // Delete by name (local only), then by identity (service first, then the local record).
  ASSERT_TRUE(call("lumetra_style_delete_custom", Json{{"name", " p1 "}}));
  // The first delete removed the record, so repeating it is an error rather than a silent success.
  auto gone = call("lumetra_style_delete_custom", Json{{"name", "p1"}});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "自定义风格不存在");
  auto none = call("lumetra_style_delete_custom", Json{{"name", "  "}});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "缺少自定义风格 ID 或名称");
  // Everything up to here ran signed out and only on local files, deletes by name included.
  EXPECT_TRUE(paths().empty());

  sign_in();
  // This success reply has no "data" at all, which the delete must accept. It serves one request;
  // later deletes get the service's own answers.
  script(Json{{"rules", Json::array({Json{{"method", "DELETE"}, {"pathPrefix", "/member/style/custom/"},
                                                {"status", 200}, {"body", Json{{"code", 200}, {"msg", "ok"}}}}})}});
  // The id decides: "12" removes the override "other" although the name given matches no record.
  ASSERT_TRUE(call("lumetra_style_delete_custom", Json{{"id", "12"}, {"name", "unrelated"}}));
  styles = services::lumetra::load_custom_styles_lossy();
  ASSERT_EQ(styles.size(), 1u);
  EXPECT_EQ(styles[0]["name"], "p2");
  EXPECT_EQ(paths(), std::vector<std::string>{"DELETE /member/style/custom/12"});

  // A service refusal leaves the file alone.
  auto refused = call("lumetra_style_delete_custom", Json{{"id", 4040}, {"name", "p2"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(services::lumetra::load_custom_styles_lossy().size(), 1u);

  // A local override of a preset: the service knows no custom style 77, the local record goes.
  ASSERT_TRUE(call("lumetra_style_save_custom", Json{{"name", "mine"}, {"description", "d"}, {"isLocalOverride", true},
                                                     {"remoteId", 77}, {"originalName", "Preset"}}));
  ASSERT_EQ(services::lumetra::load_custom_styles_lossy().size(), 2u);
  // The service refuses this id too, but here a local override carries remoteId 77. Removing that
  // record is enough for the command to succeed.
  auto deleted = call("lumetra_style_delete_custom", Json{{"id", 77}, {"name", "mine"}});
  ASSERT_TRUE(deleted) << deleted.error();
  styles = services::lumetra::load_custom_styles_lossy();
  ASSERT_EQ(styles.size(), 1u);
  EXPECT_EQ(styles[0]["name"], "p2");
  // Not in the file either: the service's answer stands.
  EXPECT_FALSE(call("lumetra_style_delete_custom", Json{{"id", 77}, {"name", "mine"}}));
}

TEST_F(CommerceTest, ABrokenStylesFileIsKeptBesideBeforeTheNextSave) {
  const auto file = services::lumetra::styles_assets_dir() / "custom_style.json";
  // The closing brackets are missing, so the text does not parse although both records in it look
  // complete.
  const std::string broken = R"({"styles":[{"name":"a"},{"name":"b"})";  // cut off
  lumetra::testing::write_file(file, broken);
  // An unreadable file must not block saving: the command succeeds and starts a new list.
  ASSERT_TRUE(call("lumetra_style_save_custom", Json{{"name", "new"}, {"description", "d"}, {"isLocalOverride", true}}));
  std::vector<fs::path> kept;
  for (const auto& e : fs::directory_iterator(file.parent_path())) {
    if (e.path().filename().native().starts_with("custom_style.json.corrupt-")) kept.push_back(e.path());
  }
  ASSERT_EQ(kept.size(), 1u);
  // The suffix is eight digits, a hyphen and six digits, so the copy no longer has the name that
  // is loaded.
  EXPECT_TRUE(std::regex_match(kept[0].filename().native(), std::regex(R"(custom_style\.json\.corrupt-\d{8}-\d{6})")));
  EXPECT_EQ(lumetra::testing::read_file(kept[0]), broken);
  // Only the new style is loaded; "a" and "b" are not recovered from the broken text but remain in
  // the kept copy.
  EXPECT_EQ(services::lumetra::load_custom_styles_lossy().size(), 1u);
  // A readable file is rewritten in place, nothing more is kept.
  ASSERT_TRUE(call("lumetra_style_save_custom", Json{{"name", "two"}, {"description", "d"}, {"isLocalOverride", true}}));
  std::size_t corrupt = 0;
  // Each comparison adds 1 for a kept copy and 0 for other files. The total must not grow after
  // the second save.
  for (const auto& e : fs::directory_iterator(file.parent_path())) corrupt += e.path().filename().native().starts_with("custom_style.json.corrupt-");
  EXPECT_EQ(corrupt, 1u);
}
