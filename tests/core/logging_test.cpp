// Logging: the log commands end to end through lumetra-invoke, the file line format and rotation.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "log.h"
#include "support/test_home.h"

namespace fs = std::filesystem;
using lumetra::testing::invoke;
using lumetra::testing::read_file;

namespace {

// Splits at newlines without returning an empty last entry for a final newline: "a\n\nb\n" gives
// "a", "" and "b". A last line without a newline is kept, because substr cuts the oversized length
// at the end of the text.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// Each test gets its own home, and the invoke calls within a test share it. A level stored by one
// call therefore affects the next, and the order of the calls matters.
class LogCommandsTest : public ::testing::Test {
 protected:
  lumetra::testing::TestHome home;
  fs::path log_file() const { return home.config_dir() / "logs" / "Lumetra.log"; }
  std::string log_text() const { return read_file(log_file()); }
};

// Level and target are trimmed and the level ignores case, so " WARNING " is written as WARN. An
// empty or unknown level falls back to INFO, and a blank or absent target to "frontend". The
// message is left alone: " spaced " keeps its own leading space after the separator, hence the two
// spaces in the expected line.
TEST_F(LogCommandsTest, AppLogNormalisesLevelAndTargetAndWritesTheFileLine) {
  auto r = invoke("app_log", R"({"level":" WARNING ","message":"msg","target":"   "})");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "null");  // stdout carries the answer only, never log lines
  r = invoke("app_log", R"({"level":"ERROR","message":" spaced ","target":" frontend.task-service "})");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = invoke("app_log", R"({"level":"","message":"plain"})");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = invoke("app_log", R"({"level":"verbose","message":"other"})");
  ASSERT_EQ(r.exit_code, 0) << r.err;

  std::vector<std::string> app_lines;
  for (const auto& line : lines_of(log_text())) {
    // Keeps only records whose target field begins with "frontend", so records from other parts of
    // the program do not upset the count.
    if (line.find("][frontend") != std::string::npos) app_lines.push_back(line);
  }
  ASSERT_EQ(app_lines.size(), 4u) << log_text();
  const std::regex shape(R"(^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[WARN\]\[frontend\] msg$)");
  EXPECT_TRUE(std::regex_match(app_lines[0], shape)) << app_lines[0];
  EXPECT_TRUE(app_lines[1].ends_with("[ERROR][frontend.task-service]  spaced ")) << app_lines[1];
  EXPECT_TRUE(app_lines[2].ends_with("[INFO][frontend] plain"));
  EXPECT_TRUE(app_lines[3].ends_with("[INFO][frontend] other"));
}

TEST_F(LogCommandsTest, SetLogConfigStoresAndAppliesTheLevel) {
  auto r = invoke("get_log_config", "{}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "{\"enabled\":true,\"level\":\"info\"}");

  r = invoke("set_log_config", R"({"config":{"enabled":true,"level":"warn"}})");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "null");
  // The record about the change is info, which the new level already silences.
  EXPECT_EQ(log_text().find("日志配置已更新"), std::string::npos);

  // The config leaves out "enabled", and the next read reports it as true.
  r = invoke("set_log_config", R"({"config":{"level":"error"}})");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = invoke("get_log_config", "{}");
  EXPECT_EQ(r.out, "{\"enabled\":true,\"level\":\"error\"}");

  // A later process applies the stored level: info is silenced, error passes.
  r = invoke("app_log", R"({"level":"info","message":"hidden line"})");
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "null");
  r = invoke("app_log", R"({"level":"error","message":"shown line"})");
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(log_text().find("hidden line"), std::string::npos);
  EXPECT_NE(log_text().find("[ERROR][frontend] shown line"), std::string::npos);

  // The counterpart of the switch to warn above: debug lets info records through, so the record
  // about the change appears. Both cases together show that the new level applies before that
  // record is written.
  r = invoke("set_log_config", R"({"config":{"enabled":true,"level":"debug"}})");
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_NE(log_text().find("[INFO][lumetra_lib::commands::settings] 日志配置已更新: enabled=true, level=debug"),
            std::string::npos)
      << log_text();
}

TEST_F(LogCommandsTest, DisabledLoggingWritesNothingNotEvenTheUpdateRecord) {
  auto r = invoke("set_log_config", R"({"config":{"enabled":false,"level":"debug"}})");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Measured after the set call, so whatever that call wrote is not held against app_log. The file
  // must exist even with logging disabled, because file_size throws otherwise.
  const auto size_after_set = fs::file_size(log_file());
  r = invoke("app_log", R"({"level":"error","message":"nothing"})");
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(log_text().find("日志配置已更新"), std::string::npos);
  EXPECT_EQ(fs::file_size(log_file()), size_after_set);
}

// A missing key and a wrong type have different wordings. In the second row the wrong value sits
// in the inner field "enabled", but the error names the outer argument "config".
TEST_F(LogCommandsTest, ArgumentErrorsUseTheWrappedTexts) {
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {"set_log_config", "{}",
       "invalid args `config` for command `set_log_config`: command set_log_config missing required key config"},
      {"set_log_config", R"({"config":{"enabled":"yes"}})",
       "invalid args `config` for command `set_log_config`: invalid type: string \"yes\", expected a boolean"},
      {"app_log", R"({"level":"info"})",
       "invalid args `message` for command `app_log`: command app_log missing required key message"},
      {"app_log", R"({"level":1,"message":"m"})",
       "invalid args `level` for command `app_log`: invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = invoke(c.command, c.args);
    EXPECT_EQ(r.exit_code, 1) << c.args;
    EXPECT_EQ(r.err, c.error) << c.args;
  }
}

TEST_F(LogCommandsTest, InvokeKeepsThePreviousLogFile) {
  ASSERT_EQ(invoke("get_log_config", "{}").exit_code, 0);  // claims the configuration directory
  // Has to follow the call above, and replaces what that call logged, so the text starts with a
  // known line. If a later run truncated or rotated the file, the starts_with check would fail.
  lumetra::testing::write_file(log_file(), "earlier run\n");
  auto r = invoke("app_log", R"({"level":"info","message":"later"})");
  ASSERT_EQ(r.exit_code, 0);
  const std::string text = log_text();
  EXPECT_TRUE(text.starts_with("earlier run\n")) << text;
  EXPECT_NE(text.find("[INFO][frontend] later"), std::string::npos);
}

TEST_F(LogCommandsTest, UnusableDatabaseFailsTheLogCommandsOnly) {
  // A file from a newer version: adopted as this edition's data, then refused by the migration.
  fs::create_directories(home.config_dir());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((home.config_dir() / "Lumetra.db").c_str(), &db), SQLITE_OK);
  // Version 11 is one above the 10 this build supports, which triggers the refusal expected below.
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT); PRAGMA user_version = 11;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  const std::string refused = "数据库错误: 数据库版本过新（11），当前应用仅支持 10，请升级应用后再尝试。";
  auto r = invoke("get_log_config", "{}");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, refused);
  r = invoke("set_log_config", R"({"config":{"level":"debug"}})");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, refused);
  r = invoke("app_log", R"({"level":"info","message":"still logged"})");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(log_text().find("[INFO][frontend] still logged"), std::string::npos);
  // Reading the settings does not need the database, so it still succeeds. The failure is also
  // recorded in the log, with the same text the log commands return.
  EXPECT_EQ(invoke("get_settings", "{}").exit_code, 0);
  EXPECT_NE(log_text().find("[ERROR][lumetra_lib] Failed to init database: " + refused), std::string::npos);
}

// The file target in-process: a tiny size limit forces rotations.
class RotationTest : public ::testing::Test {
 protected:
  // Targets outlive a single test, so they are removed here. TearDown runs before the members are
  // destroyed, so the file target is gone before the home that holds its directory.
  void TearDown() override { lumetra::log::reset_targets(); }
  lumetra::testing::TestHome home;
  // Initialised from home, so it must stay declared after it.
  fs::path dir = home.path() / "logs";

  std::vector<std::string> rotated() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
      const auto name = e.path().filename().string();
      if (name != "Lumetra.log") out.push_back(name);
    }
    // Directory order is unspecified. Sorting also puts "x.log" before "x.log.bak", which the
    // clash check relies on.
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(RotationTest, RotatesToTimestampedNamesAndKeepsTwo) {
  fs::create_directories(dir);
  // The limit of 300 bytes leaves room for one record per file. Date, time, level, target and the
  // space take 48 bytes, the number and its space 2 or 3, the message 100 and the newline 1. That
  // makes 151 or 152 bytes, and two such lines exceed 300.
  ASSERT_TRUE(lumetra::log::add_file_target(dir, "Lumetra", 300));
  lumetra::log::set_max_level(lumetra::log::Level::Trace);
  const std::string message(100, 'x');
  // Whole seconds, the same resolution as the rotated names. If start and end are equal, all
  // rotations shared one timestamp; otherwise the ".bak" check is skipped.
  const auto start = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  for (int i = 0; i < 40; ++i) lumetra::log::info("lumetra_lib::test", "{} {}", i, message);
  const auto end = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  lumetra::log::flush();

  const auto names = rotated();
  ASSERT_EQ(names.size(), 2u);
  const std::regex rotated_name(R"(^Lumetra_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.log(\.bak)?$)");
  for (const auto& n : names) EXPECT_TRUE(std::regex_match(n, rotated_name)) << n;
  if (start == end) {
    // Every rotation fell in one second: the clash kept the older file under ".bak".
    EXPECT_TRUE(names[0] + ".bak" == names[1]) << names[0] << " " << names[1];
  }
  // The current file holds the newest records and never more than the limit.
  const std::string current = read_file(dir / "Lumetra.log");
  // The bracket in front ties the number to the start of the message, so digits in the timestamp
  // cannot match.
  EXPECT_NE(current.find("] 39 "), std::string::npos);
  EXPECT_LE(current.size(), 300u);
  // With one record per file, 39 is in the current file and the two kept files hold 38 and 37.
  // Which name holds 37 depends on whether the names clashed, so both are searched.
  const bool newest_kept = read_file(dir / names[0]).find("] 37 ") != std::string::npos ||
                          read_file(dir / names[1]).find("] 37 ") != std::string::npos;
  EXPECT_TRUE(newest_kept);
}

// The first line takes 38 bytes and fits the limit of 50; the second takes 233 and cannot fit any
// file. It must cause exactly one rotation and then be written whole, neither split nor dropped.
TEST_F(RotationTest, ALineLargerThanTheLimitStillLandsInAFreshFile) {
  fs::create_directories(dir);
  ASSERT_TRUE(lumetra::log::add_file_target(dir, "Lumetra", 50));
  lumetra::log::set_max_level(lumetra::log::Level::Trace);
  lumetra::log::info("t", "first");
  lumetra::log::info("t", "{}", std::string(200, 'y'));
  lumetra::log::flush();
  EXPECT_NE(read_file(dir / "Lumetra.log").find(std::string(200, 'y')), std::string::npos);
  ASSERT_EQ(rotated().size(), 1u);
  EXPECT_NE(read_file(dir / rotated()[0]).find("[INFO][t] first"), std::string::npos);
}

TEST(StdoutTargetTest, ColouredLinePerLevel) {
  lumetra::testing::TestHome home;
  const fs::path out = home.path() / "stdout.txt";
  // Empties the stdio buffer before the descriptor is switched; otherwise earlier test output
  // would end up in the capture file.
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  FILE* capture = std::fopen(out.c_str(), "w");
  dup2(fileno(capture), STDOUT_FILENO);
  lumetra::log::add_stdout_target();
  lumetra::log::set_max_level(lumetra::log::Level::Trace);
  lumetra::log::error("a::b", "e");
  lumetra::log::warn("a::b", "w");
  lumetra::log::info("a::b", "i");
  lumetra::log::debug("a::b", "d");
  lumetra::log::trace("a::b", "t");
  lumetra::log::flush();
  // Pushes buffered lines into the capture file while the descriptor still points there. Only then
  // is the real stdout put back, so that failures reported below are visible.
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::fclose(capture);
  // This test has no fixture to remove the target, so it does so itself; otherwise later tests in
  // the process would log to stdout.
  lumetra::log::reset_targets();

  const auto lines = lines_of(read_file(out));
  ASSERT_EQ(lines.size(), 5u) << read_file(out);
  const std::pair<const char*, const char*> expected[] = {
      {"\x1b[1;31m", "ERROR] e"}, {"\x1b[33m", "WARN] w"}, {"\x1b[32m", "INFO] i"},
      {"\x1b[36m", "DEBUG] d"},   {"\x1b[90m", "TRACE] t"}};
  for (std::size_t i = 0; i < 5; ++i) {
    // Splits an entry such as "ERROR] e" at the bracket: the level is "ERROR", and the message
    // starts two characters further on, past the bracket and the space.
    const std::string level = std::string(expected[i].second).substr(0, std::string(expected[i].second).find(']'));
    const std::string message = std::string(expected[i].second).substr(level.size() + 2);
    // Covers only the grey timestamp at the start, whose digits vary. The ends_with check compares
    // the rest literally, including the reset code after each coloured part.
    const std::regex shape("^\x1b\\[90m\\[\\d{4}-\\d{2}-\\d{2}\\]\\[\\d{2}:\\d{2}:\\d{2}\\]\x1b\\[0m");
    EXPECT_TRUE(std::regex_search(lines[i], shape)) << lines[i];
    EXPECT_TRUE(lines[i].ends_with(std::string(expected[i].first) + "[" + level + "]\x1b[0m\x1b[90m[a::b]\x1b[0m " + message))
        << lines[i];
  }
}

}  // namespace
