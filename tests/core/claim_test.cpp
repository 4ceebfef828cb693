/*
 * Exercises how a configuration directory is claimed through its .distribution marker, and how an
 * override of that directory is read from the app paths file. The marker table calls
 * claim_config_dir directly, while the refusal tests go through invoke and look at its exit code
 * and error text. The override is held by config rather than by the TestHome, so the test that
 * sets it in this process also clears it.
 */
#include <gtest/gtest.h>

#include "config.h"
#include "data_dir_claim.h"
#include "util/unicode.h"
#include "support/test_home.h"

namespace lumetra::data_dir_claim {
namespace {

namespace fs = std::filesystem;
using lumetra::testing::invoke;
using lumetra::testing::read_file;
using lumetra::testing::TestHome;
using lumetra::testing::write_file;

// A line ending after the marker is accepted but a difference in case is not: "CN" counts as
// another edition. An unmarked directory passes when it is empty or holds Lumetra.db, while a lone
// unrelated file is enough to refuse it.
TEST(Claim, MarkerRules) {
  const auto& profile = distribution::profile();
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::string expected;  // "" = success
  } cases[] = {
      {{}, ""},
      {{{".distribution", "cn\r\n"}}, ""},
      {{{".distribution", "CN"}}, "该配置目录属于另一个客户端版本。"},
      {{{".DS_Store", ""}}, "无法确认配置目录归属，请选择空目录。"},
      {{{"Lumetra.db", ""}}, ""},
      {{{"notes.txt", ""}}, "无法确认配置目录归属，请选择空目录。"},
      {{{".distribution/x", ""}}, "EISDIR"},  // a directory is a read error, not another edition
  };
  for (const auto& c : cases) {
    TestHome home;
    const auto dir = home.path() / "cfg";
    fs::create_directories(dir);
    // Writing .distribution/x turns .distribution itself into a directory, which sets up the read
    // error case.
    for (const auto& [name, content] : c.files) write_file(dir / name, content);
    auto r = claim_config_dir(dir, profile);
    if (c.expected.empty()) {
      EXPECT_TRUE(r) << (r ? "" : r.error().display());
      EXPECT_EQ(util::trim(read_file(dir / ".distribution")), "cn");
    } else if (c.expected == "EISDIR") {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind(), AppError::Kind::Io) << r.error().display();
      EXPECT_NE(r.error().display().find(".distribution"), std::string::npos) << r.error().display();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().user_message(), c.expected);
    }
  }
}

TEST(Claim, InvokeRefusesAForeignDirectory) {
  TestHome home;
  write_file(home.config_dir() / ".distribution", "CN");
  auto r = invoke("get_settings", "{}");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "该配置目录属于另一个客户端版本。");
}

TEST(Override, ReadFromAppPaths) {
  TestHome home;
  const auto store = app_paths_file();
  fs::create_directories(home.path() / "Data");
  struct Case {
    std::string content;
    std::optional<fs::path> expected;
  } cases[] = {
      {R"({"app_config_dir_override":"  ~/Data  "})", home.path() / "Data"},
      {R"({"app_config_dir_override":"~"})", home.path()},
      {R"({"app_config_dir_override":"/does/not/exist"})", std::nullopt},
      {R"({"app_config_dir_override":42})", std::nullopt},
      {R"({"app_config_dir_override":"   "})", std::nullopt},
      {"not json", std::nullopt},
  };
  // The cases share one store and run in order, so the missing path that follows two good ones
  // also shows that an earlier override is dropped, not kept.
  for (const auto& c : cases) {
    write_file(store, c.content);
    read_config_dir_override();
    EXPECT_EQ(config::config_dir_override(), c.expected) << c.content;
  }
  // Without this reset the override would still point into a deleted home when later tests resolve
  // their directory.
  config::set_config_dir_override(std::nullopt);
}

TEST(Override, ARegularFileFailsTheClaim) {
  TestHome home;
  write_file(home.path() / "plain", "x");
  write_file(app_paths_file(), R"({"app_config_dir_override":")" + (home.path() / "plain").string() + R"("})");
  auto r = invoke("get_settings", "{}");
  EXPECT_EQ(r.exit_code, 1);
  // The message names the override path, so the claim failed on the override itself and did not
  // fall back to the default directory.
  EXPECT_TRUE(r.err.starts_with("IO 错误: " + (home.path() / "plain").string())) << r.err;
}

}  // namespace
}  // namespace lumetra::data_dir_claim
