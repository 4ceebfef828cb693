#pragma once
// A thin RAII layer over the SQLite C API: one connection, prepared statements, the library's texts.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace lumetra::database::sqlite {

// Failures carry the library's own error text.
template <class T>
using Result = std::expected<T, std::string>;

class Statement;

class Connection {
 public:
  // Read-write, created when missing, URI names allowed, multi-thread mode (callers serialise use).
  static Result<Connection> open(const std::filesystem::path& path);

  Connection() = default;
  Connection(Connection&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs one or more statements without results.
  Result<void> execute(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  // The first column of the first row as an integer (PRAGMA reads, COUNT(*)).
  Result<std::int64_t> query_int(std::string_view sql);
  std::string last_error() const;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

enum class Step { Row, Done };

class Statement {
 public:
  Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  // Parameters are numbered from 1.
  Result<void> bind_text(int index, std::string_view value);
  Result<Step> step();
  // Fails on a NULL column, as a typed column read does.
  Result<std::string> column_text(int index) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

}  // namespace lumetra::database::sqlite
