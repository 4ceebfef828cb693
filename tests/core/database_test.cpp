// The settings database: creation, migration with its backup, refusal of newer files, the auto-vacuum
// switch, key-value access and the stored log configuration.
#include <gtest/gtest.h>
#include <atomic>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "database/database.h"
#include "database/schema.h"
#include "log.h"
#include "support/test_home.h"

namespace fs = std::filesystem;
using namespace lumetra;
using lumetra::testing::read_file;

namespace {

// Builds a fixture file with the raw C API, independent of the code under test.
void make_db(const fs::path& path, const std::string& sql) {
  // SQLite creates a missing file but not its missing folders.
  fs::create_directories(path.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  // An ASSERT needs a function returning void, and it leaves only this helper, so the calling test
  // continues after a failure here.
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_close(db);
}

long long pragma(const fs::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
  long long out = -1;
  if (sqlite3_step(stmt) == SQLITE_ROW) out = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

// Both paths lie in the test's own configuration directory, which is where init() looks. Tests
// that need a prepared file write it to db_path before opening the database.
class DatabaseTest : public ::testing::Test {
 protected:
  lumetra::testing::TestHome home;
  fs::path db_path = home.config_dir() / "Lumetra.db";
  fs::path bak_path = home.config_dir() / "Lumetra.db.bak";
};

TEST_F(DatabaseTest, NewFileGetsVersionTenIncrementalVacuumAndNoBackup) {
  auto db = database::Database::init();  // finds its file through the configuration directory
  ASSERT_TRUE(db) << db.error().display();
  EXPECT_EQ(db->path(), db_path);
  EXPECT_EQ(pragma(db_path, "PRAGMA user_version;"), 10);
  // In SQLite 0 means no auto-vacuum, 1 full and 2 incremental.
  EXPECT_EQ(pragma(db_path, "PRAGMA auto_vacuum;"), 2);
  EXPECT_EQ(pragma(db_path, "SELECT COUNT(*) FROM settings"), 0);
  // A new file has no earlier content to preserve, so a backup here would be pointless.
  EXPECT_FALSE(fs::exists(bak_path));
}

// The fixture already uses incremental auto-vacuum, so the backup can only come from the version
// change from 3 to 10.
TEST_F(DatabaseTest, OldVersionIsBackedUpByteForByteAndKeepsItsRows) {
  make_db(db_path,
          "PRAGMA auto_vacuum=INCREMENTAL;"
          "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT);"
          "INSERT INTO settings VALUES ('log_config', '{\"enabled\":true,\"level\":\"debug\"}');"
          "INSERT INTO settings VALUES ('other', 'x');"
          "PRAGMA user_version = 3;");
  // The bytes are taken before opening, because the migration rewrites the version in the file
  // itself.
  const std::string before = read_file(db_path);

  auto db = database::Database::init_at(db_path);
  ASSERT_TRUE(db) << db.error().display();
  ASSERT_TRUE(fs::exists(bak_path));
  EXPECT_EQ(read_file(bak_path), before);
  EXPECT_EQ(pragma(db_path, "PRAGMA user_version;"), 10);
  auto value = db->get_settings_value("other");
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, std::optional<std::string>("x"));
  auto config = db->get_log_config();
  ASSERT_TRUE(config);
  // The stored row differs from the default level "info", so this shows that the old configuration
  // was read and not replaced.
  EXPECT_EQ(config->level, "debug");
}

TEST_F(DatabaseTest, NewerVersionIsRefusedAndLeftUntouched) {
  // Version 11 is one above the supported 10, the smallest step that must be refused.
  make_db(db_path,
          "PRAGMA auto_vacuum=INCREMENTAL;"
          "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT);"
          "INSERT INTO settings VALUES ('k', 'v');"
          "PRAGMA user_version = 11;");
  const std::string before = read_file(db_path);

  auto db = database::Database::init_at(db_path);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().kind(), AppError::Kind::Database);
  EXPECT_EQ(db.error().display(), "数据库错误: 数据库版本过新（11），当前应用仅支持 10，请升级应用后再尝试。");
  EXPECT_EQ(db.error().user_message(), db.error().display());
  EXPECT_FALSE(fs::exists(bak_path));
  // Comparing the bytes shows that the refusal comes before anything is written, which leaves the
  // file usable by the newer application.
  EXPECT_EQ(read_file(db_path), before);
  EXPECT_EQ(pragma(db_path, "PRAGMA user_version;"), 11);
}

// The version is already 10, so no migration is due and the backup below must come from the
// rebuild.
TEST_F(DatabaseTest, NonIncrementalFileWithTablesIsBackedUpAndRebuilt) {
  make_db(db_path,
          "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT);"
          "INSERT INTO settings VALUES ('k', 'v');"
          "PRAGMA user_version = 10;");
  // Confirms the starting state: if the library defaulted to another mode, the test would pass
  // without a rebuild taking place.
  ASSERT_EQ(pragma(db_path, "PRAGMA auto_vacuum;"), 0);
  const std::string before = read_file(db_path);

  auto db = database::Database::init_at(db_path);
  ASSERT_TRUE(db) << db.error().display();
  EXPECT_EQ(pragma(db_path, "PRAGMA auto_vacuum;"), 2);
  EXPECT_EQ(read_file(bak_path), before);
  auto value = db->get_settings_value("k");
  ASSERT_TRUE(value);
  // The rebuild rewrites the whole file, so the row is read back to show that the contents came
  // through.
  EXPECT_EQ(*value, std::optional<std::string>("v"));
}

TEST_F(DatabaseTest, RebuildIsSkippedWithAWarningWhenTheBackupCannotBeWritten) {
  make_db(db_path,
          "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT);"
          "INSERT INTO settings VALUES ('k', 'v');"
          "PRAGMA user_version = 10;");
  fs::create_directories(bak_path / "blocker");  // a directory where the copy should go
  const fs::path log_dir = home.path() / "logs";
  fs::create_directories(log_dir);
  ASSERT_TRUE(log::add_file_target(log_dir, "Test"));
  // The lowest threshold keeps the level filter from hiding the records searched for below.
  log::set_max_level(log::Level::Trace);

  auto db = database::Database::init_at(db_path);
  // Buffered records must reach the file before it is read. Dropping the target afterwards keeps
  // later tests from logging into this test's folder.
  log::flush();
  log::reset_targets();
  // Failing to switch the vacuum mode is only a warning: the database must still open, with its
  // mode left at 0.
  ASSERT_TRUE(db) << db.error().display();
  EXPECT_EQ(pragma(db_path, "PRAGMA auto_vacuum;"), 0);
  const std::string lines = read_file(log_dir / "Test.log");
  EXPECT_NE(lines.find("[WARN][lumetra_lib::database] Failed to ensure incremental auto-vacuum: IO 错误: "),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("Detected auto_vacuum=0, rebuilding database to enable incremental vacuum"), std::string::npos);
}

TEST_F(DatabaseTest, PreMigrationRecordsAreLogged) {
  // Incremental mode is already on, so the records come from the step from 9 to 10 and not from a
  // rebuild.
  make_db(db_path, "PRAGMA auto_vacuum=INCREMENTAL; CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT);"
                   "PRAGMA user_version = 9;");
  const fs::path log_dir = home.path() / "logs";
  fs::create_directories(log_dir);
  ASSERT_TRUE(log::add_file_target(log_dir, "Test"));
  log::set_max_level(log::Level::Trace);
  auto db = database::Database::init_at(db_path);
  log::flush();
  log::reset_targets();
  ASSERT_TRUE(db);
  const std::string lines = read_file(log_dir / "Test.log");
  EXPECT_NE(lines.find("[INFO][lumetra_lib::database] Creating pre-migration database backup (v9 \u2192 v10)"),
            std::string::npos) << lines;
  EXPECT_NE(lines.find("[INFO][lumetra_lib::database] Database backup created at: " + bak_path.string()),
            std::string::npos);
  // The version record carries the schema module's name, while the two backup records carry the
  // database module's.
  EXPECT_NE(lines.find("[INFO][lumetra_lib::database::schema] 数据库版本 9 < 10，更新版本号（旧版迁移逻辑已移除）"),
            std::string::npos);
}

TEST_F(DatabaseTest, NotADatabaseFailsWithTheLibraryText) {
  // 4096 bytes of 'x' lack the SQLite header, so the library rejects the file as soon as it reads
  // it.
  lumetra::testing::write_file(db_path, std::string(4096, 'x'));
  auto db = database::Database::init_at(db_path);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().display(), "数据库错误: file is not a database");
  // The rejected file must be left as it was, not replaced by a fresh database.
  EXPECT_EQ(read_file(db_path), std::string(4096, 'x'));
}

TEST_F(DatabaseTest, SettingsValuesAreReplacedAndMissingKeysAnswerNone) {
  auto db = database::Database::init_at(db_path);
  ASSERT_TRUE(db);
  auto missing = db->get_settings_value("never");
  // The outer result reports whether the query worked and the inner optional whether the key
  // exists, so a missing key is a success without a value.
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  ASSERT_TRUE(db->set_settings_value("log_config", "a"));
  ASSERT_TRUE(db->set_settings_value("log_config", "b"));
  // A second write to the same key must replace the row, not add one.
  EXPECT_EQ(pragma(db_path, "SELECT COUNT(*) FROM settings WHERE key = 'log_config'"), 1);
  EXPECT_EQ(*db->get_settings_value("log_config"), std::optional<std::string>("b"));
  // Keys and values are bound, never spliced into the statement.
  ASSERT_TRUE(db->set_settings_value("it's", "'); DROP TABLE settings; --"));
  EXPECT_EQ(*db->get_settings_value("it's"), std::optional<std::string>("'); DROP TABLE settings; --"));
}

// Eight threads make 50 rounds each on one Database object. Every thread has its own key, so it
// must read back the number it has just written, and a different answer means that the calls
// disturbed each other.
TEST_F(DatabaseTest, ConcurrentUseOfTheOneConnectionIsSerialised) {
  auto db = database::Database::init_at(db_path);
  ASSERT_TRUE(db);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        const std::string key = "k" + std::to_string(t);
        if (!db->set_settings_value(key, std::to_string(i))) ++failures;
        auto v = db->get_settings_value(key);
        if (!v || *v != std::optional<std::string>(std::to_string(i))) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // One row per thread remains, because the 50 writes of each went to a single key.
  EXPECT_EQ(pragma(db_path, "SELECT COUNT(*) FROM settings"), 8);
}

// The row exists but holds NULL, which must not be confused with a missing key: that answers with
// an empty optional, this with an error.
TEST_F(DatabaseTest, StoredNullValueIsAnError) {
  make_db(db_path, "PRAGMA auto_vacuum=INCREMENTAL; CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT);"
                   "INSERT INTO settings VALUES ('k', NULL); PRAGMA user_version = 10;");
  auto db = database::Database::init_at(db_path);
  ASSERT_TRUE(db);
  auto value = db->get_settings_value("k");
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().kind(), AppError::Kind::Database);
}

TEST_F(DatabaseTest, LogConfigDefaultsRoundTripAndParseErrors) {
  auto db = database::Database::init_at(db_path);
  ASSERT_TRUE(db);
  auto defaults = db->get_log_config();
  ASSERT_TRUE(defaults);
  // With no stored row the configuration is enabled at level "info".
  EXPECT_EQ(*defaults, (database::LogConfig{true, "info"}));

  ASSERT_TRUE(db->set_log_config({false, "debug"}));
  // The exact text is compared, so the field order and the compact form are part of what is
  // stored.
  EXPECT_EQ(*db->get_settings_value("log_config"), std::optional<std::string>("{\"enabled\":false,\"level\":\"debug\"}"));
  EXPECT_EQ(*db->get_log_config(), (database::LogConfig{false, "debug"}));

  struct Case {
    const char* stored;
    std::optional<database::LogConfig> parsed;  // empty: a parse error
  };
  // Missing fields take their defaults and unknown ones are ignored, so "{}" gives enabled at
  // "info". A repeated field, a wrong type, broken JSON or a value that is not an object is an
  // error and does not fall back to defaults.
  const Case cases[] = {
      {"{}", database::LogConfig{true, "info"}},
      {"{\"level\":\"warn\",\"future\":1}", database::LogConfig{true, "warn"}},
      {"{\"enabled\":false}", database::LogConfig{false, "info"}},
      {"{\"level\":\"a\",\"level\":\"b\"}", std::nullopt},
      {"{\"enabled\":\"yes\"}", std::nullopt},
      {"not json", std::nullopt},
      {"[]", std::nullopt},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(db->set_settings_value("log_config", c.stored));
    auto got = db->get_log_config();
    if (c.parsed) {
      ASSERT_TRUE(got) << c.stored;
      EXPECT_EQ(*got, *c.parsed) << c.stored;
    } else {
      ASSERT_FALSE(got) << c.stored;
      EXPECT_TRUE(got.error().display().starts_with("数据库错误: 解析日志配置失败: ")) << got.error().display();
    }
  }
  // Called directly, the parser returns its bare message. The prefix checked above is added on the
  // way through get_log_config.
  auto dup = database::parse_log_config("{\"level\":\"a\",\"level\":\"b\"}");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), "duplicate field `level`");
}

// Level names must match exactly: "Warn" and " warn" both fall back to Info, as does an empty
// name. When logging is disabled the result is Off, whatever the level says.
TEST(LogConfigTest, LevelFilterMapping) {
  struct Case {
    bool enabled;
    const char* level;
    log::Level expected;
  };
  const Case cases[] = {
      {true, "trace", log::Level::Trace}, {true, "debug", log::Level::Debug}, {true, "info", log::Level::Info},
      {true, "warn", log::Level::Warn},   {true, "error", log::Level::Error}, {true, "INFO", log::Level::Info},
      {true, "Warn", log::Level::Info},   {true, " warn", log::Level::Info},  {true, "", log::Level::Info},
      {false, "debug", log::Level::Off},  {false, "error", log::Level::Off},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(database::LogConfig({c.enabled, c.level}).to_level_filter(), c.expected) << c.level;
  }
}

}  // namespace
