/*
 * Sends each log record to a list of spdlog sinks without using an spdlog logger. A record first
 * passes the level check, then is wrapped once and handed to the sinks in turn on the calling
 * thread. A reader-writer lock guards the list: writing and flushing share it, while adding or
 * clearing targets takes it alone. Inside a sink, the mutex of its base class keeps records from
 * mixing, so the sinks' own code needs no locking. The file sink counts the bytes it writes and
 * uses that count to decide when to rotate.
 */
#include "log.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>

namespace lumetra::log {

namespace {

// Kept as an int so the level check can read it without a lock. A larger number lets more through.
std::atomic<int> g_max_level{static_cast<int>(Level::Trace)};

std::tm local_now(std::chrono::system_clock::time_point tp) {
  const std::time_t t = std::chrono::system_clock::to_time_t(tp);
  std::tm tm{};
  // The _r form writes into the caller's struct; plain localtime shares one static buffer between
  // threads.
  localtime_r(&t, &tm);
  return tm;
}

std::string bracket_time(std::chrono::system_clock::time_point tp) {
  const std::tm tm = local_now(tp);
  // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}]", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

Level from_spd(spdlog::level::level_enum l) {
  switch (l) {
    case spdlog::level::err: return Level::Error;
    case spdlog::level::warn: return Level::Warn;
    case spdlog::level::info: return Level::Info;
    case spdlog::level::debug: return Level::Debug;
    default: return Level::Trace;
  }
}

// Off would fall into the default and become trace, but enabled() rejects Off before write() gets
// this far. The five real levels survive the trip through to_spd() and from_spd() unchanged.
spdlog::level::level_enum to_spd(Level l) {
  switch (l) {
    case Level::Error: return spdlog::level::err;
    case Level::Warn: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    case Level::Debug: return spdlog::level::debug;
    default: return spdlog::level::trace;
  }
}

std::string_view as_view(spdlog::string_view_t v) { return {v.data(), v.size()}; }

// One log file per run; rotation renames it to <stem>_<timestamp>.log and keeps two such files.
class RotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  RotatingFileSink(std::filesystem::path dir, std::string stem, std::uint64_t max_bytes)
      : dir_(std::move(dir)), stem_(std::move(stem)), max_bytes_(max_bytes) {
    open();
  }
  ~RotatingFileSink() override {
    if (file_) std::fclose(file_);
  }
  // The constructor does not throw when fopen fails, so whoever creates the sink has to ask here.
  bool ok() const { return file_ != nullptr; }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::string line = bracket_time(msg.time);
    line += '[';
    line += level_name(from_spd(msg.level));
    line += "][";
    line += as_view(msg.logger_name);
    line += "] ";
    line += as_view(msg.payload);
    line += '\n';
    // Rotates before writing, so a record is never split over two files. With a limit of 100 and
    // 80 bytes used, a 20-byte line still fits and a 30-byte line rotates first. The size_ > 0
    // test lets a line larger than the limit go into an empty file instead of rotating that file
    // for nothing.
    if (size_ > 0 && size_ + line.size() > max_bytes_) rotate();
    if (!file_) return;
    std::fwrite(line.data(), 1, line.size(), file_);
    // Flushed after each record, so what was logged has left the stdio buffer even if the process
    // dies next.
    std::fflush(file_);
    size_ += line.size();
  }
  void flush_() override {
    if (file_) std::fflush(file_);
  }

 private:
  std::filesystem::path current() const { return dir_ / (stem_ + ".log"); }

  void open() {
    // Append mode continues an existing file, so its present length has to be counted towards the
    // limit.
    file_ = std::fopen(current().c_str(), "ab");
    std::error_code ec;
    size_ = file_ ? std::filesystem::file_size(current(), ec) : 0;
    if (ec) size_ = 0;
  }

  void rotate() {
    // Closed and set to null first: the file is about to be renamed, and open() assigns a new
    // handle.
    if (file_) std::fclose(file_);
    file_ = nullptr;
    std::error_code ec;
    // Keep only the newest rotated file (a ".bak" one counts too); the one made now is the second.
    std::vector<std::filesystem::path> rotated;
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
      const auto name = entry.path().filename().string();
      if (name.starts_with(stem_ + "_") && (name.ends_with(".log") || name.ends_with(".log.bak"))) {
        rotated.push_back(entry.path());
      }
    }
    // Newest first, so index 0 is the one that stays. A file whose time cannot be read counts as
    // the oldest.
    std::sort(rotated.begin(), rotated.end(), [](const auto& a, const auto& b) {
      std::error_code e1, e2;
      return std::filesystem::last_write_time(a, e1) > std::filesystem::last_write_time(b, e2);
    });
    for (std::size_t i = 1; i < rotated.size(); ++i) std::filesystem::remove(rotated[i], ec);
    const std::tm tm = local_now(std::chrono::system_clock::now());
    const auto target = dir_ / fmt::format("{}_{:04}-{:02}-{:02}_{:02}-{:02}-{:02}.log", stem_, tm.tm_year + 1900,
                                           tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    // Names are exact to the second, so two rotations within one second would collide. The earlier
    // file moves aside to ".bak" instead of being overwritten.
    if (std::filesystem::exists(target, ec)) {
      std::filesystem::rename(target, target.string() + ".bak", ec);
    }
    std::filesystem::rename(current(), target, ec);
    // If the rename failed, this reopens the same full file and counts its size again, so the next
    // record tries to rotate once more.
    open();
  }

  std::filesystem::path dir_;
  std::string stem_;
  std::uint64_t max_bytes_;
  std::FILE* file_ = nullptr;
  std::uint64_t size_ = 0;
};

class ColourStdoutSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const Level level = from_spd(msg.level);
    // The starting colour is the one Trace keeps; the switch overrides it for the other levels.
    const char* colour = "\x1b[90m";
    switch (level) {
      case Level::Error: colour = "\x1b[1;31m"; break;
      case Level::Warn: colour = "\x1b[33m"; break;
      case Level::Info: colour = "\x1b[32m"; break;
      case Level::Debug: colour = "\x1b[36m"; break;
      default: break;
    }
    const std::string line =
        fmt::format("\x1b[90m{}\x1b[0m{}[{}]\x1b[0m\x1b[90m[{}]\x1b[0m {}\n", bracket_time(msg.time), colour,
                    level_name(level), as_view(msg.logger_name), as_view(msg.payload));
    // Not flushed per record, unlike the file sink; flush() pushes the output through.
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  void flush_() override { std::fflush(stdout); }
};

std::shared_mutex g_targets_mutex;
std::vector<std::shared_ptr<spdlog::sinks::sink>> g_targets;

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    default: return "OFF";
  }
}

void set_max_level(Level level) { g_max_level.store(static_cast<int>(level)); }
// Relaxed order is enough, because the level guards no other data.
Level max_level() { return static_cast<Level>(g_max_level.load(std::memory_order_relaxed)); }

void write(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level)) return;
  std::shared_lock lock(g_targets_mutex);
  if (g_targets.empty()) return;
  // The record only views the target and message. That works because the sinks finish with it
  // before this call returns.
  spdlog::details::log_msg msg(spdlog::string_view_t(target.data(), target.size()), to_spd(level),
                               spdlog::string_view_t(message.data(), message.size()));
  for (auto& sink : g_targets) sink->log(msg);
}

bool add_file_target(const std::filesystem::path& dir, std::string stem, std::uint64_t max_bytes) {
  // The file is opened before the lock is taken, so slow disk access does not hold up other
  // threads' logging. A sink that failed to open is dropped without ever joining the list.
  auto sink = std::make_shared<RotatingFileSink>(dir, std::move(stem), max_bytes);
  if (!sink->ok()) return false;
  std::unique_lock lock(g_targets_mutex);
  g_targets.push_back(std::move(sink));
  return true;
}

void add_stdout_target() {
  std::unique_lock lock(g_targets_mutex);
  g_targets.push_back(std::make_shared<ColourStdoutSink>());
}

void reset_targets() {
  std::unique_lock lock(g_targets_mutex);
  g_targets.clear();
}

void flush() {
  std::shared_lock lock(g_targets_mutex);
  for (auto& sink : g_targets) sink->flush();
}

}  // namespace lumetra::log
