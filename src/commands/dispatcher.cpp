/*
 * Finds the handler for a named command, runs it and passes its answer to the reply callback.
 * Synchronous handlers finish inside invoke on the caller's thread, while asynchronous ones run as
 * coroutines on the runtime's pool. Handlers read their parameters through Args, whose errors name
 * the key and the command. An exception from a handler is logged and becomes an error answer, so
 * the caller still gets a reply.
 */
#include "commands/dispatcher.h"

#include <cmath>

#include <boost/asio/co_spawn.hpp>

#include "crash_reporting.h"
#include "distribution.h"
#include "log.h"
#include "runtime.h"

namespace lumetra::commands {

// Needs a JSON payload, as it is dereferenced unchecked; check_payload tells whether there is one.
// A payload that is no object looks like a missing key. The pointer refers into the call and is
// valid only as long as its payload.
const Json* Args::find(std::string_view key) const {
  const Json& p = *call_.payload;
  if (!p.is_object()) return nullptr;
  auto it = p.find(std::string(key));
  return it == p.end() ? nullptr : &*it;
}

std::optional<std::string> Args::check_payload(std::string_view key) const {
  if (call_.payload) return std::nullopt;
  return wrap(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                               call_.name, key));
}

// C file functions stop at the first NUL and would open a different, shorter path. The message
// shows each NUL as a backslash and a zero, so the text itself stays printable.
std::optional<std::string> nul_in_path(const std::string& path) {
  if (path.find('\0') == std::string::npos) return std::nullopt;
  std::string shown;
  for (char c : path) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  return distribution::localized_with_error("路径非法", "Invalid path", shown);
}

std::expected<std::string, std::string> Args::path(std::string_view key) const {
  auto value = required<std::string>(key);
  if (value) {
    if (auto e = nul_in_path(*value)) return std::unexpected(*e);
  }
  return value;
}

std::expected<std::optional<std::string>, std::string> Args::optional_path(std::string_view key) const {
  auto value = optional<std::string>(key);
  // An absent value passes through as empty; only a given path is checked.
  if (value && *value) {
    if (auto e = nul_in_path(**value)) return std::unexpected(*e);
  }
  return value;
}

std::string Args::wrap(std::string_view key, std::string_view inner) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, call_.name, inner);
}

void CommandTable::add_sync(std::string_view name, SyncHandler handler) {
  // Registering a name again replaces its handler. Exactly one of the two handler fields is set,
  // and invoke chooses by testing sync.
  commands_[name] = Command{name, handler, nullptr};
}

void CommandTable::add_async(std::string_view name, AsyncHandler handler) {
  commands_[name] = Command{name, nullptr, handler};
}

const Command* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string_view> CommandTable::names() const {
  std::vector<std::string_view> out;
  for (const auto& [name, _] : commands_) out.push_back(name);
  // Sorted so that the result does not depend on the order of the container.
  std::sort(out.begin(), out.end());
  return out;
}

namespace {
// The answer stays the exception's text; the log and crash.log keep a trace of it for support.
std::string caught(std::string_view command, std::string what) {
  log::error("lumetra_lib::commands", "command {} failed with an exception: {}", command, what);
  crash_reporting::record_caught_exception(fmt::format("command {}", command), what);
  return what;
}
}  // namespace

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

// The result tells only whether the command exists: true also covers a handler that failed, whose
// error goes to reply. For an asynchronous command, reply may run after invoke has returned.
bool Dispatcher::invoke(Call call, Reply reply) const {
  const Command* command = table_.find(call.name);
  if (!command) {
    reply(std::unexpected(not_found_text(call.name)));
    return false;
  }
  if (command->sync) {
    Answer a;
    try {
      a = command->sync(call);
    } catch (const std::exception& ex) {
      a = std::unexpected(caught(call.name, ex.what()));
    } catch (...) {
      a = std::unexpected(caught(call.name, "command task failed"));
    }
    reply(std::move(a));
    return true;
  }
  namespace asio = boost::asio;
  // Copied beforehand, because the completion handler needs the name for its error text.
  std::string name = call.name;  // the call itself moves into the task
  asio::co_spawn(
      runtime::async_pool(),
      [handler = command->async, call = std::move(call)]() mutable -> asio::awaitable<Answer> {
        co_return co_await handler(std::move(call));
      },
      [reply = std::move(reply), name = std::move(name)](std::exception_ptr ep, Answer a) {
        // With an exception set, the answer is only a default value and must be replaced before it
        // is sent.
        if (ep) {
          try {
            std::rethrow_exception(ep);
          } catch (const std::exception& ex) {
            a = std::unexpected(caught(name, ex.what()));
          } catch (...) {
            a = std::unexpected(caught(name, "command task failed"));
          }
        }
        reply(std::move(a));
      });
  return true;
}

// Only the user message of an error reaches the caller; other details of the error are dropped
// here.
Answer answer(Result<Json> result) {
  if (!result) return std::unexpected(result.error().user_message());
  return std::move(*result);
}

Answer answer(VoidResult result) {
  if (!result) return std::unexpected(result.error().user_message());
  return Json(nullptr);
}

// Rounds up to whole frames, then to an odd number, with 24 as the default rate. 5 seconds give
// 120 and so 121; 1 second at 25 stays 25; 0 seconds give 1. A missing or negative duration or a
// rate of 0 gives no result.
std::optional<std::uint32_t> calculate_frame_count(std::optional<double> duration_seconds, std::optional<std::uint32_t> fps) {
  if (!duration_seconds) return std::nullopt;
  const double rate = fps.value_or(24);
  if (*duration_seconds < 0 || rate == 0) return std::nullopt;
  double n = std::ceil(*duration_seconds * rate);
  // NaN passes the comparisons above, and converting it to an integer would be undefined, as would
  // a value beyond 32 bits. The upper limit is itself odd, so setting the last bit cannot
  // overflow.
  if (std::isnan(n) || n < 0) n = 0;
  if (n > 4294967295.0) n = 4294967295.0;
  return static_cast<std::uint32_t>(n) | 1u;
}

namespace {

Answer media_calculate_frame_count(const Call& call) {
  Args args(call);
  LUMETRA_TRY(auto duration, args.optional<double>("durationSeconds"));
  LUMETRA_TRY(auto fps, args.optional<std::uint32_t>("fps"));
  auto n = calculate_frame_count(duration, fps);
  // No result is answered as JSON null, not as an error.
  return n ? Json(*n) : Json(nullptr);
}

}  // namespace

void register_dispatcher_commands(CommandTable& table) {
  table.add_sync("media_calculate_frame_count", media_calculate_frame_count);
}

}  // namespace lumetra::commands
