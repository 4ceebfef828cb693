/*
 * Keeps the one open database of the process behind a mutex, together with the error of a failed
 * headless open. Callers receive a shared pointer, so a database in use outlives a reset or
 * replacement.
 */
#include "app_state.h"

#include <mutex>
#include <optional>

namespace lumetra::app_state {

namespace {
std::mutex g_mutex;
std::shared_ptr<const database::Database> g_database;
std::optional<AppError> g_open_error;
}  // namespace

void set_database(database::Database db) {
  auto shared = std::make_shared<const database::Database>(std::move(db));
  std::lock_guard lock(g_mutex);
  g_database = std::move(shared);
  g_open_error.reset();
}

// A registered database takes precedence over a kept error.
Result<std::shared_ptr<const database::Database>> database() {
  std::lock_guard lock(g_mutex);
  if (g_database) return g_database;
  if (g_open_error) return std::unexpected(*g_open_error);
  return std::unexpected(AppError::localized("app.state_missing", "应用状态尚未初始化",
                                             "The application state is not initialized"));
}

VoidResult open_headless() {
  auto db = database::Database::init();
  if (!db) {
    std::lock_guard lock(g_mutex);
    // Copied, because the next line moves the error out to the caller.
    g_open_error = db.error();
    return std::unexpected(std::move(db).error());
  }
  // Called without holding g_mutex: set_database locks it itself, and std::mutex is not recursive.
  set_database(std::move(*db));
  return {};
}

void reset() {
  std::lock_guard lock(g_mutex);
  g_database.reset();
  g_open_error.reset();
}

}  // namespace lumetra::app_state
