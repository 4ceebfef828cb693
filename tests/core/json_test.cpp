// The shared JSON readers: nesting depth and lone surrogates in arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/test_home.h"
#include "util/json.h"
#include "util/reply.h"

using namespace lumetra;

namespace {

// Builds depth objects inside one another around the number 1: nested(2) gives {"a":{"a":1}}. A
// tail goes in before the last brace, so it joins the outermost object, after the deep part: with
// ,"b":2 the same call gives {"a":{"a":1},"b":2}. A tail needs a depth of at least 1.
std::string nested(std::size_t depth, const std::string& tail = "") {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += "{\"a\":";
  s += "1";
  for (std::size_t i = 0; i < depth; ++i) s += "}";
  if (!tail.empty()) s.insert(s.size() - 1, tail);
  return s;
}

TEST(JsonDepth, EveryReaderRefusesDocumentsDeeperThanTheLimit) {
  // The limit itself is still allowed; one level more is refused.
  const std::string ok = nested(util::kMaxJsonDepth);
  const std::string deep = nested(util::kMaxJsonDepth + 1);
  const std::string huge = nested(50000, ",\"b\":2");
  EXPECT_TRUE(util::parse(ok).has_value());
  EXPECT_TRUE(util::parse_strict(ok).has_value());
  // The huge text must come back as an ordinary error too, although it is 50000 levels deep and
  // has another key after the deep part.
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
  // The escaped quote in the middle must not end the string. If it did, the 1000 braces after it
  // would count as levels and exceed the limit of 256.
  EXPECT_TRUE(util::parse(in_string).has_value());
}

// A surrogate without its partner becomes U+FFFD, bytes EF BF BD, and its neighbours survive: in
// the third row the A after the high half is kept. That expected literal is split because A would
// otherwise be read as another hex digit of the escape.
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

// The same rules seen from the command line tool. Arguments that are too deep to parse exit with
// 2, while a command that runs and answers an error exits with 1.
TEST(JsonArguments, ToolAcceptsCutEmojiAndRefusesDeepArguments) {
  lumetra::testing::TestHome home;
  auto r = lumetra::testing::invoke("media_calculate_frame_count", R"({"durationSeconds":1,"x":"\ud83d"})");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  r = lumetra::testing::invoke("write_project_module_state", nested(4500));
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find("nested deeper than 256 levels"), std::string::npos) << r.err;
}

// The compact writer is a faster copy of the library's: same text for every kind of value.
TEST(JsonDump, CompactTextIsTheLibrarys) {
  // The reference setting: no indentation, non-ASCII text left as it is, and invalid UTF-8
  // replaced. The library's default handler would throw on the broken strings below.
  const auto library = [](const Json& v) { return v.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace); };
  std::string controls;
  // Collects 0x01 to 0x1F, the control characters JSON requires to be escaped; NUL is left out.
  for (char c = 1; c < 0x20; ++c) controls += c;
  const std::vector<Json> values = {
      Json(nullptr), Json(true), Json(false), Json(0), Json(-1), Json(std::numeric_limits<std::int64_t>::min()),
      Json(std::numeric_limits<std::uint64_t>::max()), Json(1.0), Json(0.1), Json(-0.0), Json(1e300), Json(2.5e-8),
      Json(std::nan("")), Json(""), Json(controls + "\"\\/\x7F"), Json("中文 \xF0\x9F\x98\x80 e\u0301"),
      Json("bad \xFF end"), Json("cut \xE4\xB8"), Json("over \xC0\xAF long"), Json("sur \xED\xA0\x80 rogate"),
      Json::object(), Json::array(), Json::binary({1, 2, 3}),
      Json::parse(R"({"z":1,"a":[1,2,{"k\n":"v","":null}],"m":{"x":[],"y":{}},"f":1.5})"),
  };
  for (const auto& v : values) EXPECT_EQ(util::dump_compact(v), library(v)) << library(v);
  EXPECT_EQ(util::dump_reply(Json::array({Json{{"id", "a"}}})), R"({"ok":true,"value":[{"id":"a"}]})");
  // The error text contains quotes and a newline, so this also checks that the reply writer
  // escapes it as the library does.
  EXPECT_EQ(util::dump_reply(std::unexpected(std::string("失败 \"x\"\n"))), library(Json{{"ok", false}, {"error", "失败 \"x\"\n"}}));
}

}  // namespace
