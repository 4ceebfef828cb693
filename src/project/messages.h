#pragma once
// Failure texts of the project commands: one member of a Chinese/English pair, chosen by the edition,
// optionally followed by ": " and a tail. The project pairs carry no message key.
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include "distribution.h"
#include "error.h"

namespace lumetra::project {

template <class T>
using Outcome = std::expected<T, std::string>;
using VoidOutcome = std::expected<void, std::string>;

inline std::string text(std::string_view zh, std::string_view en) { return std::string(distribution::pick(zh, en)); }

inline std::string text_with(std::string_view zh, std::string_view en, std::string_view tail) {
  return distribution::localized_with_error(zh, en, tail);
}

inline std::unexpected<std::string> fail(std::string_view zh, std::string_view en) {
  return std::unexpected(text(zh, en));
}

inline std::unexpected<std::string> fail_with(std::string_view zh, std::string_view en, std::string_view tail) {
  return std::unexpected(text_with(zh, en, tail));
}

inline std::unexpected<std::string> fail_with(std::string_view zh, std::string_view en, std::error_code ec) {
  return std::unexpected(text_with(zh, en, os_error_text(ec)));
}

inline std::unexpected<std::string> fail_with(std::string_view zh, std::string_view en, const AppError& error) {
  return std::unexpected(text_with(zh, en, error.display()));
}

}  // namespace lumetra::project
