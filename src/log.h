#pragma once
// The process-wide log facade. Records before install_* go nowhere, as at start-up.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace lumetra::log {

enum class Level { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_name(Level level);  // "ERROR", "WARN", ...

void set_max_level(Level level);
Level max_level();
inline bool enabled(Level level) { return level != Level::Off && static_cast<int>(level) <= static_cast<int>(max_level()); }

void write(Level level, std::string_view target, std::string_view message);

// The file target: D/<stem>.log, rotated before it would pass `max_bytes`, two rotated files kept.
// False when the file cannot be opened.
bool add_file_target(const std::filesystem::path& dir, std::string stem, std::uint64_t max_bytes = 1073741824ull);
// The coloured standard-output target.
void add_stdout_target();
// Drops every target (tests).
void reset_targets();
void flush();

template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  if (enabled(Level::Error)) write(Level::Error, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  if (enabled(Level::Warn)) write(Level::Warn, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  if (enabled(Level::Info)) write(Level::Info, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  if (enabled(Level::Debug)) write(Level::Debug, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void trace(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  if (enabled(Level::Trace)) write(Level::Trace, target, fmt::format(f, std::forward<A>(a)...));
}

}  // namespace lumetra::log
