/*
 * Checks and raises the schema version, copies the database file and switches it to incremental
 * auto-vacuum. Functions that take a connection expect the caller to hold the database mutex, as
 * with_connection does. ensure_incremental_auto_vacuum takes the Database instead and locks
 * separately for each step, so it must not be called from inside such a callback.
 */
#include "database/schema.h"

#include <fmt/format.h>

#include "database/database.h"
#include "log.h"

namespace lumetra::database::schema {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kTarget = "lumetra_lib::database";
constexpr std::string_view kSchemaTarget = "lumetra_lib::database::schema";
}  // namespace

Result<std::int32_t> read_user_version(sqlite::Connection& connection) {
  auto v = connection.query_int("PRAGMA user_version;");
  if (!v) return std::unexpected(AppError::database("读取 user_version 失败: " + v.error()));
  // SQLite stores user_version as a signed 32-bit number, so the narrowing loses nothing.
  return static_cast<std::int32_t>(*v);
}

VoidResult migrate_schema(sqlite::Connection& connection) {
  LUMETRA_TRY(const std::int32_t version, read_user_version(connection));
  // Tested before the write below, so a file from a newer program keeps its version number.
  if (version > kSchemaVersion) {
    return std::unexpected(AppError::database(fmt::format(
        "数据库版本过新（{}），当前应用仅支持 {}，请升级应用后再尝试。", version, kSchemaVersion)));
  }
  if (version == kSchemaVersion) return {};
  log::info(kSchemaTarget, "数据库版本 {} < {}，更新版本号（旧版迁移逻辑已移除）", version, kSchemaVersion);
  if (auto r = connection.execute(fmt::format("PRAGMA user_version = {};", kSchemaVersion)); !r) {
    return std::unexpected(AppError::database("设置 user_version 失败: " + r.error()));
  }
  return {};
}

VoidResult backup_database(const fs::path& database_path) {
  std::error_code ec;
  if (!fs::exists(database_path, ec)) return {};
  const fs::path backup = backup_path_for(database_path);
  fs::copy_file(database_path, backup, fs::copy_options::overwrite_existing, ec);
  if (!ec) {
    // Permissions are set explicitly because an existing backup that is overwritten need not take
    // on the source's bits. A failure at this step is returned even though the copy is already in
    // place.
    const auto perms = fs::status(database_path, ec).permissions();
    if (!ec) fs::permissions(backup, perms, fs::perm_options::replace, ec);
  }
  if (ec) return std::unexpected(AppError::io(database_path, ec));
  log::info(kTarget, "Database backup created at: {}", display_path(backup));
  return {};
}

Result<std::int32_t> read_auto_vacuum(sqlite::Connection& connection) {
  auto v = connection.query_int("PRAGMA auto_vacuum;");
  if (!v) return std::unexpected(AppError::database("读取 auto_vacuum 失败: " + v.error()));
  return static_cast<std::int32_t>(*v);
}

// Returns whether there is at least one table, not how many. Tables with SQLite's own name prefix
// are left out.
Result<bool> count_tables(sqlite::Connection& connection) {
  auto v = connection.query_int(
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
  if (!v) return std::unexpected(AppError::database("读取表数量失败: " + v.error()));
  return *v > 0;
}

Result<bool> rebuild_with_incremental_auto_vacuum(sqlite::Connection& connection) {
  LUMETRA_TRY(const std::int32_t mode, read_auto_vacuum(connection));
  // SQLite reports 0 for none, 1 for full and 2 for incremental. The mode is read again here
  // because the caller released the mutex after its own check.
  if (mode == 2) return false;
  LUMETRA_TRY(const bool has_tables, count_tables(connection));
  if (auto r = connection.execute("PRAGMA auto_vacuum = INCREMENTAL;"); !r) {
    return std::unexpected(AppError::database("设置 auto_vacuum 失败: " + r.error()));
  }
  if (!has_tables) return false;
  if (auto r = connection.execute("VACUUM;"); !r) {
    return std::unexpected(AppError::database("执行 VACUUM 失败: " + r.error()));
  }
  // An error here is returned although the rebuild has already been done.
  if (auto r = connection.execute("PRAGMA foreign_keys = ON;"); !r) {
    return std::unexpected(AppError::database("恢复 foreign_keys 失败: " + r.error()));
  }
  return true;
}

VoidResult ensure_incremental_auto_vacuum(const Database& database) {
  LUMETRA_TRY(const std::int32_t mode, database.with_connection(read_auto_vacuum));
  if (mode == 2) return {};
  LUMETRA_TRY(const bool has_tables, database.with_connection(count_tables));
  // A failed copy ends the function before the rebuild, whereas init_at carries on with the
  // migration after a failed backup.
  if (has_tables) {
    log::info(kTarget, "Detected auto_vacuum={}, rebuilding database to enable incremental vacuum", mode);
    // Never rebuild without a copy to fall back on.
    LUMETRA_CHECK(backup_database(database.path()));
  }
  // The backup above runs without the mutex, and the rebuild takes it again for its whole
  // duration.
  LUMETRA_TRY(const bool rebuilt, database.with_connection(rebuild_with_incremental_auto_vacuum));
  if (rebuilt) {
    log::info(kTarget, "Incremental auto-vacuum enabled after database rebuild");
  } else {
    log::info(kTarget, "Incremental auto-vacuum configured for new database");
  }
  return {};
}

}  // namespace lumetra::database::schema
