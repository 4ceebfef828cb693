// Settings and logging commands.
#include "app_state.h"
#include "commands/table.h"
#include "database/dao/settings.h"
#include "log.h"
#include "distribution.h"
#include "platform/host.h"
#include "runtime.h"
#include "settings.h"
#include "util/unicode.h"

namespace lumetra::commands {

namespace asio = boost::asio;

namespace {

asio::awaitable<Answer> get_settings(Call call) { co_return settings::to_json(settings::get_settings()); }

asio::awaitable<Answer> save_settings(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto s, args.required_with("settings", [](const Json& v) { return settings::settings_from_json(v); }));
  // The path arrives inside the settings object, not through args.path, so it is checked here. A
  // NUL byte would end the path early in system calls and name another folder. Without a directory
  // there is nothing to check.
  if (s.projectStorageDir) {
    if (auto e = nul_in_path(*s.projectStorageDir)) co_return std::unexpected(*e);
  }
  // The update runs as a blocking job on its own copy of the settings. The first check below
  // covers the job, and answer() then covers the update's own result.
  auto job = [s] { return settings::update_settings(s); };
  auto r = co_await runtime::run_blocking(std::move(job));
  if (!r) co_return std::unexpected(r.error().text);
  co_return answer(std::move(*r));
}

asio::awaitable<Answer> pick_directory(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto default_path, args.optional_path("defaultPath"));
  platform::FolderDialogOptions options;
  options.title = "Select directory";
  // A blank path is dropped so that the dialog starts at its own default. Otherwise the
  // surrounding spaces go, so " /home/a " becomes "/home/a".
  if (default_path && !util::is_blank(*default_path)) options.default_path = util::trim_copy(*default_path);
  auto job = [options] { return platform::host().dialogs->pick_folder(options); };
  auto r = co_await runtime::run_blocking(std::move(job));
  if (!r) {
    co_return std::unexpected(distribution::localized_with_error("读取所选目录路径失败", "Failed to read the selected directory path", r.error().text));
  }
  // An empty optional means that no folder was picked. That is a normal outcome and is answered
  // with null.
  if (!*r) co_return Json(nullptr);
  // Linux paths may hold any bytes, but a JSON string has to be valid UTF-8.
  co_return Json(util::to_valid_utf8(**r));
}

// --- logging ---

constexpr std::string_view kSettingsTarget = "lumetra_lib::commands::settings";

asio::awaitable<Answer> get_log_config(Call call) {
  auto db = app_state::database();
  // The error is wrapped in a Result because a bare std::unexpected does not tell answer() which
  // result type it stands for.
  if (!db) co_return answer(Result<Json>(std::unexpected(std::move(db).error())));
  auto config = (*db)->get_log_config();
  if (!config) co_return answer(Result<Json>(std::unexpected(std::move(config).error())));
  co_return config->to_json();
}

asio::awaitable<Answer> set_log_config(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto config, args.required_with("config", [](const Json& v) { return database::log_config_from_json(v); }));
  auto db = app_state::database();
  if (!db) co_return answer(VoidResult(std::unexpected(std::move(db).error())));
  // Stored first: when the save fails, the command ends here and the running log level stays as it
  // was, in step with the stored one.
  if (auto stored = (*db)->set_log_config(config); !stored) co_return answer(std::move(stored));
  log::set_max_level(config.to_level_filter());
  log::info(kSettingsTarget, "日志配置已更新: enabled={}, level={}", config.enabled, config.level);
  co_return Json(nullptr);
}

// Ignores case and surrounding spaces, so " WARNING " gives Warn. An unknown name falls back to
// Info, so the message is still written.
log::Level app_log_level(std::string_view level) {
  const std::string name = util::ascii_lower(util::trim_copy(level));
  if (name == "warn" || name == "warning") return log::Level::Warn;
  if (name == "trace") return log::Level::Trace;
  if (name == "debug") return log::Level::Debug;
  if (name == "error") return log::Level::Error;
  return log::Level::Info;
}

asio::awaitable<Answer> app_log(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto level, args.required<std::string>("level"));
  LUMETRA_CO_TRY(auto message, args.required<std::string>("message"));
  LUMETRA_CO_TRY(auto target, args.optional<std::string>("target"));
  std::string resolved = target ? util::trim_copy(*target) : std::string();
  // Covers both an absent target and one of spaces only, so a page message always carries a
  // target.
  if (resolved.empty()) resolved = "frontend";
  log::write(app_log_level(level), resolved, message);
  co_return Json(nullptr);
}

}  // namespace

// The page calls by these strings, so they have to stay the same when a function is renamed.
void register_settings_commands(CommandTable& table) {
  table.add_async("get_settings", get_settings);
  table.add_async("save_settings", save_settings);
  table.add_async("pick_directory", pick_directory);
  table.add_async("get_log_config", get_log_config);
  table.add_async("set_log_config", set_log_config);
  table.add_async("app_log", app_log);
}

}  // namespace lumetra::commands
