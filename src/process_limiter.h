#pragma once
// One process-wide limiter for every external media tool run: few at once, starts spaced out.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace lumetra::process_limiter {

inline constexpr std::uint32_t kDefaultLimit = 2;
inline constexpr std::uint32_t kMaxLimit = 16;
inline constexpr std::uint64_t kDefaultGapMs = 500;
inline constexpr std::uint64_t kMaxGapMs = 10000;

// An optional leading "+" and digits, white space around allowed; anything else is nothing.
std::optional<std::uint64_t> parse_unsigned_setting(std::optional<std::string_view> raw);
std::uint32_t limit_from_setting(std::optional<std::string_view> raw);
std::chrono::milliseconds gap_from_setting(std::optional<std::string_view> raw);

class MediaProcessLimiter;

// Held while one tool process runs; released exactly once, on destruction.
class ProcessPermit {
 public:
  explicit ProcessPermit(MediaProcessLimiter* owner) : owner_(owner) {}
  ProcessPermit(ProcessPermit&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
  ProcessPermit& operator=(ProcessPermit&& other) noexcept;
  ProcessPermit(const ProcessPermit&) = delete;
  ProcessPermit& operator=(const ProcessPermit&) = delete;
  ~ProcessPermit();

 private:
  MediaProcessLimiter* owner_;
};

class MediaProcessLimiter {
 public:
  MediaProcessLimiter(std::uint32_t limit, std::chrono::milliseconds gap) : limit_(limit), gap_(gap) {}

  // Blocks until fewer than the limit run and the gap since the last grant has passed.
  ProcessPermit acquire();
  std::uint32_t limit() const { return limit_; }
  std::chrono::milliseconds gap() const { return gap_; }
  std::uint64_t running() const;

 private:
  friend class ProcessPermit;
  void release();

  const std::uint32_t limit_;
  const std::chrono::milliseconds gap_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::uint64_t running_ = 0;
  std::optional<std::chrono::steady_clock::time_point> last_start_;
};

// The process-wide limiter, configured from the environment on first use.
MediaProcessLimiter& global_limiter();
ProcessPermit acquire_media_process_permit();

struct Command {
  std::string program;
  std::vector<std::string> args;
};

struct ExitStatus {
  bool exited = false;  // false: ended by a signal
  int code = 0;         // exit code, or the signal number
  bool core_dumped = false;
  bool success() const { return exited && code == 0; }
  // "exit status: 1", "signal: 9 (SIGKILL)"
  std::string text() const;
};

struct CommandOutput {
  ExitStatus status;
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// Starts the command (stdin empty, both outputs captured) under a permit of the global limiter and
// waits for it; the error is the start or wait failure.
std::expected<CommandOutput, std::error_code> run_hidden_command_output(Command command);

// Runs without capturing anything (stdin, stdout and stderr go nowhere), no permit taken here.
std::expected<ExitStatus, std::error_code> run_silent(const Command& command);

}  // namespace lumetra::process_limiter
