// Application commands: external links, the clipboard, the release page and the error-log archive.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "commands/misc.h"
#include "support/test_home.h"
#include "util/json.h"

namespace fs = std::filesystem;
using namespace lumetra;
using lumetra::testing::invoke;
using lumetra::testing::read_file;
using lumetra::testing::write_file;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;  // name, content

// Returns the entries in stored order, because callers compare names as a sequence. Any header
// result other than ARCHIVE_OK ends the loop, so an archive that breaks off early shows up as
// missing entries in the caller's comparison.
Entries read_zip(const fs::path& path) {
  Entries out;
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  EXPECT_EQ(archive_read_open_filename(a, path.c_str(), 16384), ARCHIVE_OK) << archive_error_string(a);
  archive_entry* entry = nullptr;
  while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
    std::string content;
    char buf[8192];
    la_ssize_t n;
    while ((n = archive_read_data(a, buf, sizeof buf)) > 0) content.append(buf, static_cast<std::size_t>(n));
    // archive_read_data gives 0 at the end of an entry and a negative value on error. Both leave
    // the inner loop, and this check tells them apart.
    EXPECT_GE(n, 0) << archive_error_string(a);
    // The pathname belongs to the archive's entry, which the next header call reuses, so it is
    // copied into a string here.
    out.emplace_back(archive_entry_pathname(entry), std::move(content));
  }
  archive_read_free(a);
  return out;
}

// Parses one JSON value per newline-terminated line. Text after the last newline is dropped:
// "1\n2" gives one value, "1\n2\n" gives two.
std::vector<Json> recorded(const fs::path& file) {
  std::vector<Json> out;
  const std::string text = read_file(file);
  std::size_t start = 0;
  for (auto end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    out.push_back(Json::parse(text.substr(start, end - start)));
  }
  return out;
}

// Members are initialised in declaration order, so home has to stay first: record and logs are
// paths derived from it. GoogleTest builds a new fixture for each test, which is why tests can
// expect exactly one record.
class MiscCommandsTest : public ::testing::Test {
 protected:
  lumetra::testing::TestHome home;
  fs::path record = home.path() / "record.jsonl";
  fs::path logs = home.config_dir() / "logs";
  // Names the record file in the command's environment, where recorded() then finds the URL or
  // clipboard action. Tests that don't look at such actions call invoke directly.
  lumetra::testing::InvokeResult run(const std::string& command, const std::string& args) {
    return invoke(command, args, {{"LUMETRA_HEADLESS_RECORD", record.string()}});
  }
};

TEST_F(MiscCommandsTest, OpenExternalAddsHttpsUnlessTheAddressIsHttp) {
  const std::pair<const char*, const char*> cases[] = {
      {"example.com", "https://example.com"},
      {"https://example.com/a?b=1", "https://example.com/a?b=1"},
      {"http://example.com", "http://example.com"},
      {"mailto:a@b.c", "https://mailto:a@b.c"},
      {"HTTPS://example.com", "https://HTTPS://example.com"},
  };
  for (const auto& [given, opened] : cases) {
    EXPECT_EQ(commands::external_url(given), opened);
  }
  auto r = run("open_external", R"({"url":"example.com"})");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "null");
  auto records = recorded(record);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["kind"], "open_url");
  // Searching the dumped record keeps the test independent of the key that holds the URL.
  EXPECT_NE(records[0].dump().find("https://example.com"), std::string::npos) << records[0].dump();

  r = run("open_external", "{}");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "invalid args `url` for command `open_external`: command open_external missing required key url");
}

TEST_F(MiscCommandsTest, CheckForUpdatesOpensTheLatestReleasePage) {
  auto r = run("check_for_updates", "{}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "null");
  auto records = recorded(record);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["kind"], "open_url");
  // The quotes in the pattern and [^"]+ tie the match to one whole JSON string, so
  // /releases/latest must end the address. Host and repository path stay open.
  EXPECT_TRUE(std::regex_search(records[0].dump(), std::regex(R"("https://[^"]+/releases/latest")"))) << records[0].dump();
}

TEST_F(MiscCommandsTest, CopyTextToClipboardAnswersTrue) {
  // In the raw literal \n is a backslash and an n, which JSON parsing turns into a real newline.
  // Dumping the record escapes it again, hence the doubled backslash in the search below.
  auto r = run("copy_text_to_clipboard", R"({"text":"订单号 123\n"})");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "true");
  auto records = recorded(record);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["kind"], "clipboard");
  EXPECT_NE(records[0].dump().find("订单号 123\\n"), std::string::npos) << records[0].dump();
}

TEST_F(MiscCommandsTest, CompressErrorLogsPacksLogFilesInByteOrderThenTheCrashLog) {
  ASSERT_EQ(invoke("get_log_config", "{}").exit_code, 0);  // claims the configuration directory
  // Files are created out of order, so the expected list can't come from creation order. Bytewise,
  // capitals sort before lowercase: L, Z, a, b, l.
  write_file(logs / "b.log", "bee");
  write_file(logs / "a.log", "ay");
  write_file(logs / "Z.txt", "zed");
  write_file(logs / "old.zip", "not packed");
  write_file(logs / "sub" / "inner.log", "not packed either");
  write_file(home.config_dir() / "crash.log", "crash block");
  // The link is packed under its own name with its target's content, so entry 4 reads "ay" just
  // like a.log.
  fs::create_symlink(logs / "a.log", logs / "link.log");

  auto r = invoke("compress_error_logs", "{}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string answer = Json::parse(r.out).get<std::string>();
  const fs::path archive_path(answer);
  EXPECT_EQ(archive_path.parent_path(), logs);
  // regex_match covers the whole file name, so nothing may follow the six digits but .zip. Only
  // the first archive is held to this; the second one just has to differ.
  EXPECT_TRUE(std::regex_match(archive_path.filename().string(), std::regex(R"(Lumetra-error-log-\d{8}-\d{6}\.zip)")))
      << answer;

  const Entries entries = read_zip(archive_path);
  std::vector<std::string> names;
  for (const auto& [name, content] : entries) names.push_back(name);
  // lumetra-invoke itself keeps Lumetra.log open in logs/.
  EXPECT_EQ(names, (std::vector<std::string>{"logs/Lumetra.log", "logs/Z.txt", "logs/a.log", "logs/b.log",
                                             "logs/link.log", "crash.log"}));
  EXPECT_EQ(entries[2].second, "ay");
  EXPECT_EQ(entries[3].second, "bee");
  EXPECT_EQ(entries[4].second, "ay");
  EXPECT_EQ(entries[5].second, "crash block");

  // A later run never packs the earlier archive.
  r = invoke("compress_error_logs", "{}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const fs::path second(Json::parse(r.out).get<std::string>());
  EXPECT_NE(second, archive_path);
  for (const auto& [name, content] : read_zip(second)) EXPECT_FALSE(name.ends_with(".zip")) << name;
  // Reading the first archive again after the second run shows that it was neither overwritten nor
  // cut short.
  EXPECT_EQ(read_zip(archive_path).size(), entries.size()) << "the first archive is intact";
}

// Calls the function directly, so no command process has a log open in the folder and the list is
// really empty. The folder and its parent don't exist beforehand.
TEST_F(MiscCommandsTest, NothingToPackGivesAReadmeAndAMissingDirectoryIsCreated) {
  const fs::path dir = home.path() / "fresh" / "logs";
  auto archive_path = commands::compress_error_logs_in(dir, home.path() / "fresh" / "crash.log");
  ASSERT_TRUE(archive_path) << archive_path.error();
  EXPECT_EQ(archive_path->parent_path(), dir);
  EXPECT_EQ(read_zip(*archive_path), (Entries{{"README.txt", "No log files were found.\n"}}));
}

// Two calls in a row normally fall within the same second, where a name made from the time alone
// would collide. The 100000 bytes also exceed the 8192-byte buffer in read_zip, so content is
// joined from at least 13 reads.
TEST_F(MiscCommandsTest, TwoArchivesInOneSecondGetDistinctNamesAndBothStayWhole) {
  write_file(logs / "a.log", std::string(100000, 'a'));
  auto first = commands::compress_error_logs_in(logs, home.config_dir() / "crash.log");
  auto second = commands::compress_error_logs_in(logs, home.config_dir() / "crash.log");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(read_zip(*first), (Entries{{"logs/a.log", std::string(100000, 'a')}}));
  // An exact match with one entry also shows that the first archive, lying in the same folder by
  // now, was not packed.
  EXPECT_EQ(read_zip(*second), (Entries{{"logs/a.log", std::string(100000, 'a')}}));
}

TEST_F(MiscCommandsTest, UnusableLogDirectoryAnswersTheLocalizedText) {
  // A regular file in place of the parent makes creating the folder fail whatever the user's
  // permissions are. Only the start of the message is compared, leaving the detail after it open.
  write_file(home.path() / "blocked", "a file where the folder should be");
  auto r = commands::compress_error_logs_in(home.path() / "blocked" / "logs", home.path() / "crash.log");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("创建日志目录失败: ")) << r.error();
}

// A folder that can't be listed yields an empty list rather than an error or exception.
TEST(CollectLogFilesTest, UnlistableDirectoryGivesNothing) {
  EXPECT_TRUE(commands::collect_log_files("/nonexistent/lumetra/logs").empty());
}

}  // namespace
