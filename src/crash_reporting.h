#pragma once
// Crash hook and crash reporting: every crash of the process (an uncaught exception, std::terminate or
// a fatal signal) appends a block to crash.log, prints it on standard error and, when a destination is
// configured, is sent as an event to a Sentry-protocol server.
#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "util/json.h"

namespace lumetra::crash_reporting {

struct SentryOptions {
  std::string dsn;  // empty: nothing is sent
  std::string release;
  double sample_rate = 1.0;
  double traces_sample_rate = 0.0;
  bool send_default_pii = false;
};

// The build's destination (LUMETRA_SENTRY_DSN; tests may point LUMETRA_TEST_SENTRY_DSN at a local
// listener) and the release name ("lumetra@" and the version).
SentryOptions sentry_monitoring_options();
// distribution, identifier, appVersion, updateEndpoint (sorted by key).
std::map<std::string, std::string> sentry_distribution_tags();

struct SentryUser {
  std::optional<std::string> id;
  std::optional<std::string> username;
  bool operator==(const SentryUser&) const = default;
};

// From a saved session's userInfo; nothing for a value that is not an object or names nobody.
std::optional<SentryUser> sentry_user_from_auth_info(const Json& user_info);
// "CN" or "EN" from `region` (trimmed, upper-cased); nothing otherwise.
std::optional<std::string> sentry_account_region(const Json& user_info);

// Sets (or clears) the crash-report user and the accountRegion tag from a saved session's userInfo.
// Never fails.
void set_sentry_user_from_auth_info(const std::optional<Json>& user_info);

// Keeps the client alive; on destruction waits briefly for events still being sent.
class Guard {
 public:
  Guard() = default;
  Guard(Guard&& other) noexcept : active_(other.active_) { other.active_ = false; }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  ~Guard();

 private:
  friend Guard start(SentryOptions options);
  bool active_ = false;
};

// Starts the client with the options and sets the edition tags on the scope.
Guard start(SentryOptions options);

// Installs the crash hook in front of the previous terminate handler and fatal-signal handlers. Call once,
// on the main thread, after start().
void install_crash_hook();

// Gives the calling thread its own alternate signal stack, so the crash hook can still run when that
// thread's stack overflows. Idempotent; the stack is released when the thread ends. Every thread we
// start calls it first.
void install_thread_signal_stack();

// An exception that a command or a blocking job threw and that became an error answer: appends a block
// marked as caught to crash.log, so support can find it. Nothing is printed or sent.
void record_caught_exception(std::string_view where, std::string_view what);

// The current scope (tags with accountRegion, user) as it would go into an event; for tests.
Json current_scope();

// Waits until queued events are sent or `timeout` passes; true when nothing is left.
bool flush(std::chrono::milliseconds timeout);

// What one crash block says; the hook fills it, tests may build one.
struct CrashDetails {
  std::string timestamp;
  std::string system_info;  // the five lines, without the last line feed
  std::string message;
  std::string file;
  unsigned line = 0;
  unsigned column = 0;
  std::string stack_trace;  // display form, one frame a line
};
std::string format_crash_block(const CrashDetails& details);
// Local time as "%Y-%m-%d %H:%M:%S%.3f".
std::string crash_timestamp(std::chrono::system_clock::time_point now);

}  // namespace lumetra::crash_reporting
