#pragma once
// Routes a command name and its JSON arguments to the command's handler and answers exactly once.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <boost/asio/awaitable.hpp>
#include <fmt/format.h>

#include "error.h"
#include "util/json.h"

namespace lumetra::commands {

// A command's answer: a JSON value, or the error text the caller sees.
using Answer = std::expected<Json, std::string>;

struct Call {
  std::string name;
  std::optional<Json> payload;  // empty: the call carried a binary payload
  std::string window_label = "main";
};

// The error text for a path the system would cut at a NUL; none for a sound one.
std::optional<std::string> nul_in_path(const std::string& path);

// Reads arguments by the dispatcher's rules; every failure text already carries the wrapper
// "invalid args `key` for command `name`: ...".
class Args {
 public:
  explicit Args(const Call& call) : call_(call) {}

  template <class T>
  std::expected<T, std::string> required(std::string_view key) const {
    return required_with(key, [](const Json& v) { return util::read_as<T>(v); });
  }

  // Missing key or null: absent.
  template <class T>
  std::expected<std::optional<T>, std::string> optional(std::string_view key) const {
    return optional_with(key, [](const Json& v) { return util::read_as<T>(v); });
  }

  template <class F>
  auto required_with(std::string_view key, F reader) const -> decltype(reader(std::declval<const Json&>())) {
    if (auto e = check_payload(key)) return std::unexpected(*e);
    const Json* v = find(key);
    if (!v) {
      return std::unexpected(wrap(key, fmt::format("command {} missing required key {}", call_.name, key)));
    }
    auto r = reader(*v);
    if (!r) return std::unexpected(wrap(key, r.error()));
    return r;
  }

  template <class F>
  auto optional_with(std::string_view key, F reader) const
      -> std::expected<std::optional<typename decltype(reader(std::declval<const Json&>()))::value_type>, std::string> {
    using T = typename decltype(reader(std::declval<const Json&>()))::value_type;
    if (auto e = check_payload(key)) return std::unexpected(*e);
    const Json* v = find(key);
    if (!v || v->is_null()) return std::optional<T>{};
    auto r = reader(*v);
    if (!r) return std::unexpected(wrap(key, r.error()));
    return std::optional<T>(std::move(*r));
  }

  // A file-system path: the system would cut it at a NUL, so one is refused ("路径非法").
  std::expected<std::string, std::string> path(std::string_view key) const;
  std::expected<std::optional<std::string>, std::string> optional_path(std::string_view key) const;

  const Call& call() const { return call_; }

 private:
  const Json* find(std::string_view key) const;
  std::optional<std::string> check_payload(std::string_view key) const;
  std::string wrap(std::string_view key, std::string_view inner) const;

  const Call& call_;
};

using SyncHandler = Answer (*)(const Call&);
using AsyncHandler = boost::asio::awaitable<Answer> (*)(Call);

struct Command {
  std::string_view name;
  SyncHandler sync = nullptr;
  AsyncHandler async = nullptr;
};

class CommandTable {
 public:
  void add_sync(std::string_view name, SyncHandler handler);
  void add_async(std::string_view name, AsyncHandler handler);
  const Command* find(std::string_view name) const;
  std::size_t size() const { return commands_.size(); }
  std::vector<std::string_view> names() const;

 private:
  std::unordered_map<std::string_view, Command> commands_;
};

using Reply = std::function<void(Answer)>;

class Dispatcher {
 public:
  explicit Dispatcher(CommandTable table) : table_(std::move(table)) {}

  // False (and the not-found answer) for a name outside the table. Synchronous commands answer before
  // this returns; asynchronous ones answer later from the runtime.
  bool invoke(Call call, Reply reply) const;
  const CommandTable& table() const { return table_; }

 private:
  CommandTable table_;
};

std::string not_found_text(std::string_view name);

// AppError → its user message; a success value → the JSON answer.
Answer answer(Result<Json> result);
Answer answer(VoidResult result);

// Commands computed in the dispatcher itself.
void register_dispatcher_commands(CommandTable& table);
// media_calculate_frame_count
std::optional<std::uint32_t> calculate_frame_count(std::optional<double> duration_seconds, std::optional<std::uint32_t> fps);

}  // namespace lumetra::commands
