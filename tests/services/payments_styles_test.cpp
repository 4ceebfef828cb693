// WeChat Pay QR orders and the local custom styles.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "commands/table.h"
#include "services/config_values.h"
#include "services/payments.h"
#include "services/session.h"
#include "services/styles.h"
#include "services/support/service_env.h"

using namespace lumetra;
using namespace lumetra::services::lumetra;
using lumetra::testing::run_async;
using lumetra::testing::shared_service;

namespace {

using ServiceFixture = lumetra::testing::ServiceTest;
using lumetra::testing::call_command;

// Collects what the command prints until end of file, in chunks of up to 4096 bytes. The exit
// status is dropped, so a tool that isn't installed gives an empty string, the same as a pipe that
// couldn't be opened.
std::string run_tool(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

}  // namespace

// Follows one order from the command to the request on the wire, then renders the returned SVG and
// scans it to prove the code can be read back.
TEST_F(ServiceFixture, QrOrderForTheSignedInMember) {
  lumetra::testing::sign_in(*svc, Json{{"memberId", "123"}, {"region", "CN"}});
  auto answer = call_command("lumetra_pay_create_wechat_qrcode", Json{{"memberId", "123"}, {"amountYuan", 20}});
  ASSERT_TRUE(answer) << answer.error();
  const Json seen = svc->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["path"], "/pay/wechat/createQrCode");
  // Compared as text, so key order counts too. The member ID given as "123" goes out as a number,
  // and 20 yuan goes out as 20 * 100 = 2000.
  EXPECT_EQ(seen[0]["body"], R"({"memberId":123,"amount":2000,"subject":"账户充值","body":"充值20元"})");
  ASSERT_TRUE((*answer)["codeUrl"].is_string());
  const std::string svg = (*answer)["qrSvg"];
  EXPECT_NE(svg.find("#111827"), std::string::npos);
  EXPECT_NE(svg.find("#ffffff"), std::string::npos);

  const auto svg_path = home.path() / "qr.svg";
  const auto png_path = home.path() / "qr.png";
  lumetra::testing::write_file(svg_path, svg);
  // The conversion must succeed before the scan means anything, so a non-zero exit stops the test
  // here. The single quotes keep a path with spaces as one shell word.
  ASSERT_EQ(std::system(("rsvg-convert -o '" + png_path.string() + "' '" + svg_path.string() + "'").c_str()), 0);
  const std::string decoded = run_tool("zbarimg --quiet --raw '" + png_path.string() + "'");
  // zbarimg ends the decoded text with a newline, hence the one added to the expected value.
  EXPECT_EQ(decoded, (*answer)["codeUrl"].get<std::string>() + "\n");
  const std::string size = run_tool("identify -format '%w %h' '" + png_path.string() + "' 2>/dev/null");
  // The size check is optional: without the identify tool the output is empty and the check is
  // skipped.
  if (!size.empty()) {
    int w = 0, h = 0;
    std::sscanf(size.c_str(), "%d %d", &w, &h);
    EXPECT_GE(w, 256);
    EXPECT_GE(h, 256);
  }
}

TEST_F(ServiceFixture, QrOrderRefusals) {
  struct Case {
    Json args;
    std::string error;
  };
  // Signed out: the sign-in message, nothing sent.
  auto signed_out = call_command("lumetra_pay_create_wechat_qrcode", Json{{"memberId", 123}, {"amountYuan", 20}});
  // This has to run before sign_in below, which changes the state for the rest of the test.
  EXPECT_EQ(signed_out.error(), "当前未登录，请先登录");
  lumetra::testing::sign_in(*svc, Json{{"memberId", "123"}, {"region", "CN"}});
  // Each row is refused for one reason. 0.004 yuan is 0.4 of the smallest unit and rounds to 0, so
  // it gets the same message as a plain 0.
  const std::vector<Case> cases = {
      {Json{{"memberId", 999}, {"amountYuan", 20}}, "会员信息与当前登录账号不一致"},
      {Json{{"amountYuan", 20}}, "invalid memberId: memberId is required"},
      {Json{{"memberId", 0}, {"amountYuan", 20}}, "memberId 不能为空"},
      {Json{{"memberId", "12a"}, {"amountYuan", 20}}, "invalid memberId: 12a"},
      {Json{{"memberId", 123}, {"amountYuan", 0}}, "充值金额必须大于 0"},
      {Json{{"memberId", 123}, {"amountYuan", 0.004}}, "充值金额必须大于 0"},
  };
  for (const auto& c : cases) {
    auto r = call_command("lumetra_pay_create_wechat_qrcode", c.args);
    ASSERT_FALSE(r) << c.args;
    EXPECT_EQ(r.error(), c.error) << c.args;
  }
  // The refusals happen before anything is sent. The empty log also makes the next order request
  // number 0.
  EXPECT_EQ(svc->requests().size(), 0u);

  // 0.015 yuan is 1.5 units and rounds up to 2. A blank subject falls back to the default and a
  // blank orderType is left out, but the body keeps its spaces and a durationMonths of 0 is still
  // sent.
  auto ok = call_command("lumetra_pay_create_wechat_qrcode",
                         Json{{"memberId", 123}, {"amountYuan", 0.015}, {"subject", "  "}, {"body", " b "},
                              {"orderType", "  "}, {"durationMonths", 0}});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(svc->requests()[0]["body"],
            R"({"memberId":123,"amount":2,"subject":"账户充值","body":" b ","durationMonths":0})");
  EXPECT_EQ(format_yuan(12.5), "12.5");
  EXPECT_EQ(format_yuan(500), "500");
  EXPECT_EQ(required_subscription_order_no(" 42 ").value(), "42");
  EXPECT_EQ(required_subscription_order_no("  ").error().user_message(), "订阅订单号不能为空");
}

// The steps build on one list, so the counts carry over: 2 styles, then 8 more from threads, then
// 1 override, then two removals.
TEST_F(ServiceFixture, LocalStylesKeepEveryChange) {
  const auto picture = home.path() / "X.PNG";
  lumetra::testing::write_file(picture, "png bytes");
  auto saved = save_custom_style_locally("a b/c", "desc", picture.string(), std::nullopt, std::nullopt);
  ASSERT_TRUE(saved) << saved.error().user_message();
  // The space and the slash in "a b/c" both become underscores, so the name can't create a
  // subfolder. The extension keeps its case.
  const auto stored = styles_assets_dir() / "imgs" / "a_b_c.PNG";
  EXPECT_TRUE(std::filesystem::exists(stored));
  EXPECT_EQ((*saved)["img_url"], "imgs/a_b_c.PNG");
  EXPECT_EQ((*saved)["img_path"], stored.string());
  EXPECT_EQ((*saved)["imgPath"], stored.string());
  EXPECT_EQ((*saved)["sourceType"], "CUSTOM");

  // A web address is trimmed and stored as it is; with no copied picture there is no local path.
  auto url = save_custom_style_locally("web", "d", std::string(" https://x/y.png "), std::nullopt, std::nullopt);
  EXPECT_EQ((*url)["img_url"], "https://x/y.png");
  EXPECT_FALSE(url->contains("img_path"));

  // A relative picture path that climbs out of the assets folder never becomes a local path.
  const Json climbing = normalize_custom_style_value(Json{{"name", "n"}, {"img_url", "imgs/../../secret.png"}});
  EXPECT_FALSE(climbing.contains("img_path"));

  // Saves from many threads at once all land.
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value, so each thread saves under its own name.
    threads.emplace_back([i] { (void)save_custom_style_locally("p" + std::to_string(i), "d", std::nullopt, std::nullopt, std::nullopt); });
  }
  for (auto& t : threads) t.join();
  // 2 earlier styles plus 8 from the threads. If two saves read the same old list, one would
  // overwrite the other and the count would drop.
  EXPECT_EQ(load_custom_styles_lossy().size(), 10u);

  // An override with remote id 17 replaces an entry whose remoteId is "17" whatever its name.
  ASSERT_TRUE(save_custom_style_locally("old", "d", std::nullopt, 17, std::nullopt));
  ASSERT_TRUE(save_custom_style_locally("renamed", "d", std::nullopt, 17, std::string(" Preset ")));
  int with_17 = 0;
  // The ID was passed as the number 17 but is stored as text. Entries without one read as "" and
  // add 0.
  for (const auto& s : load_custom_styles_lossy()) with_17 += s.value("remoteId", "") == "17";
  EXPECT_EQ(with_17, 1);
  // The override comes before the ten earlier styles, and its original name has been trimmed.
  EXPECT_EQ(load_custom_styles_lossy()[0]["originalName"], "Preset");

  ASSERT_TRUE(delete_custom_style_locally(std::string(" p3 ")));
  EXPECT_EQ(delete_custom_style_locally(std::string("p3")).error().user_message(), "自定义风格不存在");
  EXPECT_EQ(delete_custom_style_locally(std::string(" ")).error().user_message(), "缺少自定义风格 ID 或名称");
  ASSERT_TRUE(remove_local_override(17, std::nullopt));
  // 11 entries before the two removals: p3 and the override with ID 17.
  EXPECT_EQ(load_custom_styles_lossy().size(), 9u);
}

// Four custom styles and two presets give four results: the custom "Preset A" gives way to the
// preset of that name, and "Over" is merged into preset 12.
TEST(StyleValues, SelectionReplyMergesOverrides) {
  lumetra::testing::TestHome home;
  const std::vector<Json> custom = {
      Json{{"name", "Mine"}, {"description", "m"}},
      Json{{"name", "Preset A"}, {"description", "dup of a preset name"}},
      Json{{"name", "Over"}, {"isLocalOverride", true}, {"remoteId", "12"}, {"img_url", "imgs/o.png"}, {"bg_color", "#000"}},
      Json{{"name", "Lonely"}, {"originalName", "Nothing"}},
  };
  const std::vector<Json> presets = {Json{{"id", 12}, {"name", "Twelve"}, {"imgUrl", "https://p/12.png"}},
                                     Json{{"id", 13}, {"name", "Preset A"}}};
  const Json reply = build_select_style_response(custom, presets, Json{{"video_resolutions", Json::array()}});
  EXPECT_EQ(reply["video_resolutions"], Json::array());
  // No image resolutions were passed in, so the reply fills in three of its own, while the empty
  // video list above is kept as given.
  EXPECT_EQ(reply["img_resolutions"].size(), 3u);
  const Json& styles = reply["styles"];
  ASSERT_EQ(styles.size(), 4u);
  EXPECT_EQ(styles[0]["name"], "Mine");
  // "Lonely" names an original that no preset has, so it is listed as a style of its own.
  EXPECT_EQ(styles[1]["name"], "Lonely");
  EXPECT_EQ(styles[2]["id"], "12");
  EXPECT_EQ(styles[2]["name"], "Over");
  EXPECT_EQ(styles[2]["imgUrl"], "imgs/o.png");
  EXPECT_EQ(styles[2]["bg_color"], "#000");
  EXPECT_EQ(styles[2]["isLocalOverride"], true);
  EXPECT_EQ(styles[3]["name"], "Preset A");

  // An explicit false outweighs the remoteId, which would otherwise hint at an override.
  EXPECT_FALSE(is_local_override_style(Json{{"isLocalOverride", false}, {"remoteId", 1}}));
  EXPECT_TRUE(is_local_override_style(Json{{"originalName", "x"}}));
  EXPECT_TRUE(style_matches_identity(Json{{"remoteId", "+5"}}, 5, std::nullopt));
  // "abc" is not a number, so the match falls back to the trimmed name.
  EXPECT_TRUE(style_matches_identity(Json{{"remoteId", "abc"}, {"name", " n "}}, 5, std::string("n")));
}
