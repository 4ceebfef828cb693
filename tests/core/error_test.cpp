/*
 * Checks the texts users and logs see for each kind of error, the profile compiled into the build,
 * and the helpers for trimming and validating UTF-8. The error and profile tests are linked: the
 * compiled profile is the Chinese one, and it decides which text an error gives when no language
 * is passed in. Cases sit in tables of input and expected result, so a new rule usually needs just
 * a new row.
 */
#include <gtest/gtest.h>

#include "distribution.h"
#include "error.h"
#include "util/unicode.h"

namespace lumetra {
namespace {

// The Chinese text doubles as display() and carries the full cause. The English text leaves the
// cause out: an I/O error keeps its path but loses the system message, and a database error keeps
// no detail. A free message passes through in English when it is plain ASCII, as in the
// RegionMismatch row, while the Chinese one becomes "Request failed". An empty message stays
// empty.
TEST(AppError, DisplayAndUserMessagesPerKind) {
  struct Case {
    AppError error;
    std::string zh;
    std::string en;
  } cases[] = {
      {AppError::io("/x/y.json", std::make_error_code(std::errc::no_such_file_or_directory)),
       "IO 错误: /x/y.json: No such file or directory (os error 2)", "I/O error: /x/y.json"},
      {AppError::io_context("原子替换失败: a -> b", std::make_error_code(std::errc::permission_denied)),
       "原子替换失败: a -> b: Permission denied (os error 13)", "I/O operation failed"},
      {AppError::json("/p.json", "bad"), "JSON 解析错误: /p.json: bad", "Failed to parse JSON: /p.json"},
      {AppError::json_serialize("oops"), "JSON 序列化失败: oops", "Failed to serialize JSON"},
      {AppError::poisoned_lock(), "锁获取失败: poisoned lock: another task failed inside", "Failed to acquire a lock"},
      {AppError::message("RegionMismatch: x"), "RegionMismatch: x", "RegionMismatch: x"},
      {AppError::message("账号不存在"), "账号不存在", "Request failed"},
      {AppError::message(""), "", ""},
      {AppError::http_status(500, "boom"), "HTTP 500: boom", "HTTP request failed with status 500"},
      {AppError::database("disk I/O error"), "数据库错误: disk I/O error", "Database error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.zh);
    EXPECT_EQ(c.error.user_message_in(false), c.zh);
    EXPECT_EQ(c.error.user_message_in(true), c.en);
  }
}

// The flag given at construction picks one of the two texts, and each error is read back with the
// same flag. The key identifies the error apart from its wording.
TEST(AppError, LocalizedPicksTheEditionText) {
  const auto zh = AppError::localized_in(false, "network.timeout", "请求超时，请稍后重试", "The request timed out. Try again later");
  const auto en = AppError::localized_in(true, "network.timeout", "请求超时，请稍后重试", "The request timed out. Try again later");
  EXPECT_EQ(zh.user_message_in(false), "请求超时，请稍后重试");
  EXPECT_EQ(en.user_message_in(true), "The request timed out. Try again later");
  EXPECT_EQ(zh.key(), "network.timeout");
  // This build is the China edition.
  EXPECT_EQ(AppError::localized("k.x", "中", "en").user_message(), "中");
}

// The test looks at the first two bytes only, so "english" passes while "En" and the too short "e"
// do not.
TEST(Distribution, EnglishTestIsCaseSensitivePrefix) {
  for (const char* yes : {"en", "en-US", "en-GB", "english"}) EXPECT_TRUE(distribution::is_english_language(yes)) << yes;
  for (const char* no : {"EN-US", "e", "", "zh-CN", "En"}) EXPECT_FALSE(distribution::is_english_language(no)) << no;
  EXPECT_FALSE(distribution::is_english());
}

// The result is the label for this build's language, a colon and a space, then the error's
// display() text.
TEST(Distribution, LocalizedWithErrorAppendsTheChineseDisplay) {
  const auto e = AppError::http_status(404, "nf");
  EXPECT_EQ(distribution::localized_with_error("读取模块状态失败", "Failed to read the module state", e),
            "读取模块状态失败: HTTP 404: nf");
}

// Pins the values other code depends on: the logging tests, for example, open Lumetra.log and
// Lumetra.db by name. The release name contains the version, so this line has to change with each
// version bump.
TEST(Distribution, CompiledProfile) {
  const auto& p = distribution::profile();
  EXPECT_EQ(p.channel, "cn");
  EXPECT_EQ(p.region, "CN");
  EXPECT_EQ(p.uiLanguage, "zh-CN");
  EXPECT_EQ(p.dataNamespace, "Lumetra");
  EXPECT_EQ(p.databaseFile, "Lumetra.db");
  EXPECT_EQ(p.authFile, "lumetra_auth.json");
  EXPECT_EQ(p.logFile, "Lumetra.log");
  EXPECT_EQ(p.legacyAutoLaunchNames, std::vector<std::string>{"Lumetra Studio"});
  EXPECT_TRUE(p.updaterEndpoint.ends_with("/lumetra/version-v3.json"));
  EXPECT_EQ(distribution::release_name(), "lumetra@3.3.2");
}

TEST(Distribution, ProfileReaderRules) {
  std::string text(distribution::compiled_profile_text());
  // An extra key is ignored.
  auto extra = text;
  // Position 1 is just after the opening brace, so the new pair, with its trailing comma, becomes
  // the first member and the text stays valid JSON.
  extra.insert(1, R"("futureField":1,)");
  EXPECT_TRUE(distribution::parse_profile(extra));
  // A missing key names itself.
  auto missing = text;
  // The search string includes the trailing comma, so erasing it leaves valid JSON and the only
  // fault is the missing key. It must match the compiled text exactly: if it is not found, erase
  // throws out_of_range.
  const auto pos = missing.find(R"("legacyAutoLaunchNames":["Lumetra Studio"],)");
  missing.erase(pos, std::string(R"("legacyAutoLaunchNames":["Lumetra Studio"],)").size());
  auto r = distribution::parse_profile(missing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "missing field `legacyAutoLaunchNames`");
  // A repeated key is refused.
  auto dup = text;
  // The inserted key comes first and the profile's own "channel" second, so the reader must notice
  // the repeat instead of letting either value win.
  dup.insert(1, R"("channel":"xx",)");
  r = distribution::parse_profile(dup);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "duplicate field `channel`");
}

}  // namespace
}  // namespace lumetra

namespace lumetra::util {
namespace {

// White space includes the ideographic space U+3000 and the no-break space, bytes C2 A0. The row
// with E3 80 holds the first two of the three bytes of U+3000; a cut character is kept, not
// trimmed.
TEST(Unicode, TrimTable) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  a b  ", "a b"},
      {"\u3000全角\u3000", "全角"},
      {"\t\n", ""},
      {"x\xC2\xA0", "x"},
      {"x\xFF ", "x\xFF"},  // an invalid byte is not white space
      {"\xE3\x80", "\xE3\x80"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

// A fault anywhere, also right after a long ASCII run or in its last bytes.
TEST(Unicode, ValidUtf8Table) {
  // Nineteen is no multiple of 4, 8 or 16, so what follows the run starts off a word boundary. The
  // last row uses eight letters instead, which puts its fault exactly on one. Its bytes F4 90 80
  // 80 would decode to U+110000, one past the last code point.
  const std::string ascii(19, 'a');
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {ascii, true},
      {ascii + "中文" + ascii, true},
      {ascii + "\xF0\x9F\x98\x80", true},
      {ascii + "\xFF", false},
      {ascii + "\xE4\xB8", false},          // cut short at the end
      {ascii + "\xC0\xAF" + ascii, false},  // overlong
      {ascii + "\xED\xA0\x80", false},     // surrogate
      {"\x80" + ascii, false},
      {std::string(8, 'a') + "\xF4\x90\x80\x80", false},  // beyond U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace lumetra::util
