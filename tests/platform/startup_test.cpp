// Start-up of the real application on the headless desktop (LUMETRA_HEADLESS=1).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdio>

#include "support/test_home.h"

namespace fs = std::filesystem;
using namespace lumetra;

namespace {

// The code stays -1 when there is no application to run or the process did not exit normally.
struct Run {
  int code = -1;
  std::string output;
};

// The env text goes into a shell command as it is, so a value with spaces, brackets or commas
// needs its own single quotes, as the callers below write them. Variables of the test process are
// inherited as well. Standard error is merged into the output, so messages from either stream can
// be searched for.
Run run_app(const std::string& env) {
#ifdef LUMETRA_APP
  const std::string cmd = "env LUMETRA_HEADLESS=1 " + env + " '" + LUMETRA_APP + "' 2>&1";
  Run r;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  // The loop above reads to end of file first, so a long output cannot leave the application
  // blocked on a full pipe. pclose gives a wait status, not an exit code, which is why it is taken
  // apart here.
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
#else
  return {};
#endif
}

void make_database_of_version(const fs::path& file, int version) {
  fs::create_directories(file.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  const std::string sql = "CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT); PRAGMA user_version=" +
                          std::to_string(version) + ";";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// Counts how often the failure title occurs in the record; a missing record counts as no dialog.
// Searching again from pos + 1 steps past the hit just counted.
int dialogs_in(const fs::path& record) {
  if (!fs::exists(record)) return 0;
  const auto text = lumetra::testing::read_file(record);
  int n = 0;
  for (auto pos = text.find("数据库初始化失败"); pos != std::string::npos; pos = text.find("数据库初始化失败", pos + 1)) ++n;
  return n;
}

class Startup : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so the empty result run_app gives without an
  // application is not checked.
  void SetUp() override {
#ifndef LUMETRA_APP
    GTEST_SKIP() << "the application is not built";
#endif
  }
};

}  // namespace

TEST_F(Startup, FirstRunShowsTheMainWindowAndLogsTheSteps) {
  lumetra::testing::TestHome home;
  auto r = run_app("");
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_TRUE(fs::exists(home.config_dir() / ".distribution"));
  EXPECT_TRUE(fs::exists(home.config_dir() / "Lumetra.db"));
  const auto log = lumetra::testing::read_file(home.config_dir() / "logs" / "Lumetra.log");
  EXPECT_NE(log.find("正常启动模式：主窗口已显示"), std::string::npos) << log;
  EXPECT_NE(log.find("已加载日志配置: enabled=true"), std::string::npos) << log;
  // records before the log plug-in go nowhere
  EXPECT_EQ(log.find("Updater"), std::string::npos);
}

TEST_F(Startup, SilentStartupLeavesTheWindowHidden) {
  lumetra::testing::TestHome home;
  lumetra::testing::write_file(home.config_dir() / "settings.json", R"({"silentStartup": true})");
  lumetra::testing::write_file(home.config_dir() / ".distribution", "cn\n");
  const fs::path record = home.path() / "record.jsonl";
  auto r = run_app("LUMETRA_HEADLESS_RECORD='" + record.string() + "'");
  EXPECT_EQ(r.code, 0) << r.output;
  const auto log = lumetra::testing::read_file(home.config_dir() / "logs" / "Lumetra.log");
  EXPECT_NE(log.find("静默启动模式：主窗口已隐藏"), std::string::npos) << log;
  const auto rec = lumetra::testing::read_file(record);
  // The whole record is searched, so a window that was shown and then hidden again would fail too.
  EXPECT_EQ(rec.find(R"("op":"show")"), std::string::npos) << rec;
  EXPECT_NE(rec.find(R"({"op":"visible","value":false})"), std::string::npos) << rec;
}

TEST_F(Startup, NewerDatabaseOffersRetryUntilExitWithCode1) {
  lumetra::testing::TestHome home;
  lumetra::testing::write_file(home.config_dir() / ".distribution", "cn\n");
  // The version has to stay above the newest one the application accepts; otherwise the database
  // would open and no dialog would appear.
  make_database_of_version(home.config_dir() / "Lumetra.db", 11);
  const fs::path record = home.path() / "record.jsonl";
  // The scripted dialog answers are used in turn. The first failure shows a dialog answered true,
  // which retries; the file is unchanged, so the second attempt fails too, and false then ends the
  // process with code 1. That makes two dialogs in the record.
  auto r = run_app("LUMETRA_HEADLESS_DIALOGS='[true,false]' LUMETRA_HEADLESS_RECORD='" + record.string() + "'");
  EXPECT_EQ(r.code, 1) << r.output;
  EXPECT_EQ(dialogs_in(record), 2);
  const auto log = lumetra::testing::read_file(home.config_dir() / "logs" / "Lumetra.log");
  EXPECT_NE(log.find("Failed to init database: "), std::string::npos);
  EXPECT_NE(log.find("用户选择重试初始化数据库"), std::string::npos);
  EXPECT_NE(log.find("用户选择退出程序"), std::string::npos);
  EXPECT_TRUE(fs::exists(home.config_dir() / "Lumetra.db"));  // nothing is deleted
  const auto rec = lumetra::testing::read_file(record);
  EXPECT_NE(rec.find("点击「重试」重新尝试初始化"), std::string::npos);
}

TEST_F(Startup, ForeignDataDirectoryIsFatal) {
  lumetra::testing::TestHome home;
  // The other tests write "cn" here and start normally; "global" marks the folder as belonging to
  // a different client.
  lumetra::testing::write_file(home.config_dir() / ".distribution", "global\n");
  const fs::path record = home.path() / "record.jsonl";
  auto r = run_app("LUMETRA_HEADLESS_RECORD='" + record.string() + "'");
  EXPECT_NE(r.code, 0);
  EXPECT_NE(lumetra::testing::read_file(record).find("该配置目录属于另一个客户端版本。"), std::string::npos);
  // The failed claim ends the process as a crash, recorded beside the platform data folder.
  const auto crash = lumetra::testing::read_file(home.path() / ".local/share/Lumetra/crash.log");
  EXPECT_NE(crash.find("[CRASH REPORT] "), std::string::npos) << r.output;
  EXPECT_NE(crash.find("该配置目录属于另一个客户端版本。"), std::string::npos);
}

TEST_F(Startup, ContextThreadFailureExits101) {
  lumetra::testing::TestHome home;
  auto r = run_app("LUMETRA_TEST_CONTEXT_PANIC=1");
  EXPECT_EQ(r.code, 101);
  EXPECT_NE(r.output.find("application context panicked"), std::string::npos) << r.output;
}

TEST_F(Startup, StackTraceSwitchKeepsAValueThatIsSet) {
  lumetra::testing::TestHome home;
  auto r = run_app("LUMETRA_BACKTRACE=0 LUMETRA_TEST_PRINT_BACKTRACE=1");
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_NE(r.output.find("LUMETRA_BACKTRACE=0"), std::string::npos) << r.output;
  // The second run leaves the variable out and expects the application to set it to 1 itself, so
  // it must not be set in the environment the tests run in either.
  auto unset = run_app("LUMETRA_TEST_PRINT_BACKTRACE=1");
  EXPECT_NE(unset.output.find("LUMETRA_BACKTRACE=1"), std::string::npos) << unset.output;
}
