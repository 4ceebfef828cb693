#pragma once
// The log configuration kept under the key "log_config" of the settings table.
#include <expected>
#include <string>
#include <string_view>

#include "log.h"
#include "util/json.h"

namespace lumetra::database {

inline constexpr std::string_view kLogConfigKey = "log_config";

std::string default_log_level();

struct LogConfig {
  bool enabled = true;
  std::string level = default_log_level();

  // enabled false → off; exact level names, anything else → info.
  log::Level to_level_filter() const;
  Json to_json() const;
  bool operator==(const LogConfig&) const = default;
};

// Missing keys take their defaults, unknown keys are ignored, a repeated key is an error.
std::expected<LogConfig, std::string> log_config_from_json(const Json& value, const util::StrictJson* strict = nullptr);
std::expected<LogConfig, std::string> parse_log_config(std::string_view text);

}  // namespace lumetra::database
