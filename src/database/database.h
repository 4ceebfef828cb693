#pragma once
// The settings database: one key-value table in the configuration directory, at schema version 10.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "database/dao/settings.h"
#include "database/sqlite.h"
#include "error.h"

namespace lumetra::database {

namespace fs = std::filesystem;

class Database {
 public:
  // Opens (creating when missing) configuration directory / databaseFile, migrates it and switches it
  // to incremental auto-vacuum. Nothing is deleted on failure.
  static Result<Database> init();
  static Result<Database> init_at(const fs::path& path);

  Database(Database&&) noexcept = default;
  Database& operator=(Database&&) noexcept = default;

  const fs::path& path() const { return inner_->path; }

  Result<std::optional<std::string>> get_settings_value(std::string_view key) const;
  VoidResult set_settings_value(std::string_view key, std::string_view value) const;

  // Defaults when no "log_config" row exists.
  Result<LogConfig> get_log_config() const;
  VoidResult set_log_config(const LogConfig& config) const;

  // Runs `fn(connection)` under the connection mutex; each operation holds it only for its statements.
  template <class F>
  auto with_connection(F&& fn) const {
    std::lock_guard lock(inner_->mutex);
    return fn(inner_->connection);
  }

 private:
  struct Inner {
    fs::path path;
    std::mutex mutex;
    sqlite::Connection connection;
  };
  explicit Database(std::unique_ptr<Inner> inner) : inner_(std::move(inner)) {}
  std::unique_ptr<Inner> inner_;
};

// Lumetra.db → Lumetra.db.bak
fs::path backup_path_for(const fs::path& database_path);

}  // namespace lumetra::database
