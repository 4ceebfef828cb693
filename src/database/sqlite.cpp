/*
 * Wraps SQLite handles so that connections and statements are released by their destructors and
 * failures come back as text. A Connection prepares a Statement, which is bound, stepped and then
 * read. Statements must be destroyed before their connection, because sqlite3_close refuses to
 * close while one is still open.
 */
#include "database/sqlite.h"

#include <sqlite3.h>

namespace lumetra::database::sqlite {

namespace {
std::string error_of(sqlite3* db, int rc) {
  // The connection's message is more specific than the generic text for a code, which serves when
  // there is no handle.
  if (db) return sqlite3_errmsg(db);
  return sqlite3_errstr(rc);
}
}  // namespace

Result<Connection> Connection::open(const std::filesystem::path& path) {
  const std::string name = path.string();
  // SQLite receives a C string, so a nul byte would cut the path short and open a different file.
  if (name.find('\0') != std::string::npos) return std::unexpected(std::string("path contains a nul byte"));
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before the close. SQLite can supply a
    // handle even when opening fails, and that handle must be closed too.
    std::string text = error_of(db, rc);
    sqlite3_close(db);
    return std::unexpected(std::move(text));
  }
  return Connection(db);
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // Releases the connection held so far, which would otherwise leak. The source is then emptied
    // so that only one object closes the handle.
    if (db_) sqlite3_close(db_);
    db_ = other.db_;
    other.db_ = nullptr;
  }
  return *this;
}

Connection::~Connection() {
  if (db_) sqlite3_close(db_);
}

std::string Connection::last_error() const { return db_ ? sqlite3_errmsg(db_) : "database is not open"; }

Result<void> Connection::execute(std::string_view sql) {
  char* message = nullptr;
  // sqlite3_exec needs a terminating nul, which a string_view does not promise.
  const std::string text(sql);
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    // Copied before the next line frees SQLite's buffer.
    std::string out = message ? message : error_of(db_, rc);
    sqlite3_free(message);
    return std::unexpected(std::move(out));
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so the view needs no terminator. Only the first statement in the text is
  // compiled, and the null last argument discards the position of the rest.
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::unexpected(error_of(db_, rc));
  }
  return Statement(db_, stmt);
}

Result<std::int64_t> Connection::query_int(std::string_view sql) {
  auto stmt = prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  auto step = stmt->step();
  if (!step) return std::unexpected(step.error());
  if (*step != Step::Row) return std::unexpected(std::string("Query returned no rows"));
  // SQLite converts as it reads, so a NULL in this column comes back as 0 and not as an error.
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt->stmt_, 0));
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Result<void> Statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go away before step
  // runs.
  const int rc = sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) return std::unexpected(error_of(db_, rc));
  return {};
}

Result<Step> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return Step::Row;
  if (rc == SQLITE_DONE) return Step::Done;
  return std::unexpected(error_of(db_, rc));
}

Result<std::string> Statement::column_text(int index) const {
  // The type is checked first, because reading the column as text may convert it and make a later
  // type query unreliable.
  if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) {
    return std::unexpected("Invalid column type Null at index: " + std::to_string(index) + ", name: " +
                           sqlite3_column_name(stmt_, index));
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  // Asked after sqlite3_column_text, since that call may convert the value and change its length.
  // Using the size also keeps nul bytes inside the text.
  const int size = sqlite3_column_bytes(stmt_, index);
  return std::string(text ? text : "", static_cast<std::size_t>(size));
}

}  // namespace lumetra::database::sqlite
