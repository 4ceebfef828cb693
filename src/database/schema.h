#pragma once
// Schema version, migrations, pre-migration backups and the switch to incremental auto-vacuum.
#include <cstdint>
#include <filesystem>

#include "database/sqlite.h"
#include "error.h"

namespace lumetra::database {
class Database;
}

namespace lumetra::database::schema {

inline constexpr std::int32_t kSchemaVersion = 10;
inline constexpr const char* kCreateSettingsTable =
    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT)";

Result<std::int32_t> read_user_version(sqlite::Connection& connection);
// Raises older versions to 10 (no data change is needed); refuses newer ones untouched.
VoidResult migrate_schema(sqlite::Connection& connection);
// Copies the file on disk (contents and permission bits) over its .db.bak sibling; nothing when missing.
VoidResult backup_database(const std::filesystem::path& database_path);
Result<std::int32_t> read_auto_vacuum(sqlite::Connection& connection);
Result<bool> count_tables(sqlite::Connection& connection);
VoidResult ensure_incremental_auto_vacuum(const Database& database);
Result<bool> rebuild_with_incremental_auto_vacuum(sqlite::Connection& connection);

}  // namespace lumetra::database::schema
