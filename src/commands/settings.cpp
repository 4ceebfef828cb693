// Settings and logging commands.
#include "commands/table.h"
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
  auto r = co_await runtime::run_blocking([s] { return settings::update_settings(s); });
  if (!r) co_return std::unexpected(r.error().text);
  co_return answer(std::move(*r));
}

asio::awaitable<Answer> pick_directory(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto default_path, args.optional<std::string>("defaultPath"));
  platform::FolderDialogOptions options{.title = "Select directory"};
  if (default_path && !util::is_blank(*default_path)) options.default_path = util::trim_copy(*default_path);
  auto r = co_await runtime::run_blocking([options] { return platform::host().dialogs->pick_folder(options); });
  if (!r) {
    co_return std::unexpected(distribution::localized_with_error("读取所选目录路径失败", "Failed to read the selected directory path", r.error().text));
  }
  if (!*r) co_return Json(nullptr);
  co_return Json(util::to_valid_utf8(**r));
}

}  // namespace

void register_settings_commands(CommandTable& table) {
  table.add_async("get_settings", get_settings);
  table.add_async("save_settings", save_settings);
  table.add_async("pick_directory", pick_directory);
}

}  // namespace lumetra::commands
