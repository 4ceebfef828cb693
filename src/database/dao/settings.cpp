/*
 * Turns the log configuration into JSON text and back, and stores that text as one row of the
 * settings table. Reading goes from the row through the strict parser to the object reader, and
 * writing goes from to_json to the row. Level names are kept as given and are interpreted only in
 * to_level_filter.
 */
#include "database/dao/settings.h"

#include "database/database.h"

namespace lumetra::database {

std::string default_log_level() { return "info"; }

log::Level LogConfig::to_level_filter() const {
  if (!enabled) return log::Level::Off;
  if (level == "trace") return log::Level::Trace;
  if (level == "debug") return log::Level::Debug;
  if (level == "info") return log::Level::Info;
  if (level == "warn") return log::Level::Warn;
  if (level == "error") return log::Level::Error;
  // Names are case-sensitive, so "DEBUG" ends here and gives Info.
  return log::Level::Info;
}

Json LogConfig::to_json() const {
  Json out = Json::object();
  out["enabled"] = enabled;
  out["level"] = level;
  return out;
}

std::expected<LogConfig, std::string> log_config_from_json(const Json& value, const util::StrictJson* strict) {
  util::ObjectReader reader(value, strict);
  if (auto ok = reader.expect_object("struct LogConfig"); !ok) return std::unexpected(ok.error());
  LogConfig out;
  LUMETRA_TRY(out.enabled, reader.with_default<bool>("enabled", true));
  // The name is not checked against the known levels: "loud" loads without error and later filters
  // as info.
  LUMETRA_TRY(out.level, reader.with_default<std::string>("level", default_log_level()));
  return out;
}

std::expected<LogConfig, std::string> parse_log_config(std::string_view text) {
  auto strict = util::parse_strict(text);
  if (!strict) return std::unexpected(strict.error());
  // The strict result is passed along with its value so that the reader can consult it for checks
  // the plain value cannot support.
  return log_config_from_json(strict->value, &*strict);
}

Result<LogConfig> Database::get_log_config() const {
  LUMETRA_TRY(auto stored, get_settings_value(kLogConfigKey));
  // Only an absent row gives defaults. Text that does not parse is an error, so a damaged setting
  // is not silently replaced.
  if (!stored) return LogConfig{};
  auto parsed = parse_log_config(*stored);
  if (!parsed) return std::unexpected(AppError::database("解析日志配置失败: " + parsed.error()));
  return std::move(*parsed);
}

VoidResult Database::set_log_config(const LogConfig& config) const {
  std::string text;
  try {
    text = config.to_json().dump();
  } catch (const std::exception& e) {
    return std::unexpected(AppError::database(std::string("序列化日志配置失败: ") + e.what()));
  }
  return set_settings_value(kLogConfigKey, text);
}

}  // namespace lumetra::database
