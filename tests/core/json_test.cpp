// The shared JSON readers: nesting depth and lone surrogates in arguments.
#include <gtest/gtest.h>

#include <string>

#include "support/test_home.h"
#include "util/json.h"

using namespace lumetra;

namespace {

std::string nested(std::size_t depth, const std::string& tail = "") {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += "{\"a\":";
  s += "1";
  for (std::size_t i = 0; i < depth; ++i) s += "}";
  if (!tail.empty()) s.insert(s.size() - 1, tail);
  return s;
}

TEST(JsonDepth, EveryReaderRefusesDocumentsDeeperThanTheLimit) {
  const std::string ok = nested(util::kMaxJsonDepth);
  const std::string deep = nested(util::kMaxJsonDepth + 1);
  const std::string huge = nested(50000, ",\"b\":2");
  EXPECT_TRUE(util::parse(ok).has_value());
  EXPECT_TRUE(util::parse_strict(ok).has_value());
  for (const std::string* text : {&deep, &huge}) {
    auto a = util::parse(*text);
    auto b = util::parse_strict(*text);
    auto c = util::parse_arguments(*text);
    ASSERT_FALSE(a.has_value());
    ASSERT_FALSE(b.has_value());
    ASSERT_FALSE(c.has_value());
    EXPECT_NE(a.error().find("nested deeper than 256 levels"), std::string::npos) << a.error();
    EXPECT_EQ(a.error(), b.error());
  }
  // Brackets inside strings do not count.
  const std::string in_string = "{\"a\":\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"}";
  EXPECT_TRUE(util::parse(in_string).has_value());
}

TEST(JsonArguments, LoneSurrogatesBecomeReplacementCharacters) {
  struct Case {
    const char* text;
    const char* value;
  } cases[] = {
      {R"({"t":"ab\ud83d"})", "ab\xEF\xBF\xBD"},
      {R"({"t":"\udc00x"})", "\xEF\xBF\xBDx"},
      {R"({"t":"\ud83d\u0041"})", "\xEF\xBF\xBD" "A"},
      {R"({"t":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},  // a whole pair stays
      {R"({"t":"\\ud83d"})", "\\ud83d"},                 // an escaped backslash is no escape
  };
  for (const auto& c : cases) {
    auto parsed = util::parse_arguments(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
    EXPECT_EQ((*parsed)["t"].get<std::string>(), c.value) << c.text;
  }
  // Keys are strings too; the plain reader stays strict.
  EXPECT_TRUE(util::parse_arguments(R"({"\ud800":1})").has_value());
  EXPECT_FALSE(util::parse(R"({"t":"\ud83d"})").has_value());
}

TEST(JsonArguments, ToolAcceptsCutEmojiAndRefusesDeepArguments) {
  lumetra::testing::TestHome home;
  auto r = lumetra::testing::invoke("media_calculate_frame_count", R"({"durationSeconds":1,"x":"\ud83d"})");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  r = lumetra::testing::invoke("write_project_module_state", nested(4500));
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find("nested deeper than 256 levels"), std::string::npos) << r.err;
}

}  // namespace
