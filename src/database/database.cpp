#include "database/database.h"

#include "config.h"
#include "database/schema.h"
#include "distribution.h"
#include "log.h"

namespace lumetra::database {

namespace {
constexpr std::string_view kTarget = "lumetra_lib::database";

AppError db_error(const std::string& text) { return AppError::database(text); }
}  // namespace

fs::path backup_path_for(const fs::path& database_path) {
  fs::path out = database_path;
  // Only the last extension is replaced and the dot is added, so data.v1.sqlite becomes
  // data.v1.db.bak.
  out.replace_extension("db.bak");
  return out;
}

Result<Database> Database::init() {
  return init_at(config::get_app_config_dir() / distribution::profile().databaseFile);
}

Result<Database> Database::init_at(const fs::path& path) {
  std::error_code ec;
  (void)fs::status(path, ec);
  // Decided before the open below, which creates a missing file and would make each path look old.
  const bool is_new = ec || !fs::exists(path, ec);

  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(AppError::io(path.parent_path(), ec));
  }

  auto connection = sqlite::Connection::open(path);
  if (!connection) return std::unexpected(db_error(connection.error()));
  // SQLite keeps foreign-key enforcement per connection, not in the file, so it is set on each
  // open.
  if (auto r = connection->execute("PRAGMA foreign_keys = ON;"); !r) return std::unexpected(db_error(r.error()));
  if (is_new) {
    // Before the first table exists, so the mode applies at once.
    if (auto r = connection->execute("PRAGMA auto_vacuum = INCREMENTAL;"); !r) {
      return std::unexpected(db_error(r.error()));
    }
  }

  // The mutex cannot be moved, so it lives on the heap beside the connection. A Database can then
  // be moved by handing over the pointer.
  auto inner = std::make_unique<Inner>();
  inner->path = path;
  inner->connection = std::move(*connection);
  Database db(std::move(inner));

  // The mutex is not recursive: a callback must work on the connection it receives and must not
  // call with_connection again.
  LUMETRA_CHECK(db.with_connection([](sqlite::Connection& c) -> VoidResult {
    if (auto r = c.execute(schema::kCreateSettingsTable); !r) return std::unexpected(db_error(r.error()));
    return {};
  }));
  LUMETRA_TRY(const std::int32_t version, db.with_connection(schema::read_user_version));

  // With schema version 10 this covers 1 to 9. A new file reports 0 and is not backed up here, 10
  // needs no migration, and 11 is refused by migrate_schema.
  if (version >= 1 && version <= schema::kSchemaVersion - 1) {
    log::info(kTarget, "Creating pre-migration database backup (v{} \u2192 v{})", version, schema::kSchemaVersion);
    if (auto r = schema::backup_database(path); !r) {
      log::warn(kTarget, "Pre-migration backup failed, continuing migration: {}", r.error().display());
    }
  }
  LUMETRA_CHECK(db.with_connection(schema::migrate_schema));
  // A failure here is only logged, because the database is already migrated and works without this
  // mode. A failed migration ends the open instead.
  if (auto r = schema::ensure_incremental_auto_vacuum(db); !r) {
    log::warn(kTarget, "Failed to ensure incremental auto-vacuum: {}", r.error().display());
  }
  return db;
}

Result<std::optional<std::string>> Database::get_settings_value(std::string_view key) const {
  return with_connection([&](sqlite::Connection& c) -> Result<std::optional<std::string>> {
    auto stmt = c.prepare("SELECT value FROM settings WHERE key = ?1");
    if (!stmt) return std::unexpected(db_error(stmt.error()));
    if (auto r = stmt->bind_text(1, key); !r) return std::unexpected(db_error(r.error()));
    auto step = stmt->step();
    if (!step) return std::unexpected(db_error(step.error()));
    // No row gives an empty optional, while a row holding NULL fails in column_text, so the two
    // cases stay distinct.
    if (*step == sqlite::Step::Done) return std::optional<std::string>{};
    auto text = stmt->column_text(0);
    if (!text) return std::unexpected(db_error(text.error()));
    return std::optional<std::string>(std::move(*text));
  });
}

VoidResult Database::set_settings_value(std::string_view key, std::string_view value) const {
  // The statement is local to the callback, so it is finalized before the mutex is released.
  return with_connection([&](sqlite::Connection& c) -> VoidResult {
    // The key is the primary key, so a second write to the same key replaces the row instead of
    // failing.
    auto stmt = c.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)");
    if (!stmt) return std::unexpected(db_error(stmt.error()));
    if (auto r = stmt->bind_text(1, key); !r) return std::unexpected(db_error(r.error()));
    if (auto r = stmt->bind_text(2, value); !r) return std::unexpected(db_error(r.error()));
    if (auto r = stmt->step(); !r) return std::unexpected(db_error(r.error()));
    return {};
  });
}

}  // namespace lumetra::database
