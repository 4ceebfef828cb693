// The two resource commands: the tool status check and the media-tool bootstrap.
#include <optional>
#include <string>

#include "commands/table.h"
#include "resources/bootstrap.h"
#include "runtime.h"

namespace lumetra::commands {

namespace {

namespace asio = boost::asio;
namespace bootstrap = resources::bootstrap;

asio::awaitable<Answer> get_status(Call call) {
  const Args args(call);
  auto ui = args.optional<std::string>("uiLanguage");
  if (!ui) co_return std::unexpected(ui.error());
  // A missing uiLanguage is no error: the empty optional is handed on, and the resource code picks
  // the language for its texts.
  const bootstrap::UiLanguage language = *ui;
  // The job takes its own copy because language is still needed below for the failure text.
  auto job = [language] { return bootstrap::check_status(language); };
  auto joined = co_await runtime::run_blocking(std::move(job));
  // Only a failure of the job ends up here. The outcome of the check itself, good or bad, is part
  // of the status object.
  if (!joined) {
    co_return std::unexpected(bootstrap::localized_resource_text(language, "资源状态查询任务执行失败: " + joined.error().text,
                                                                 "Resource status check task failed: " + joined.error().text));
  }
  co_return joined->to_json();
}

asio::awaitable<Answer> start_bootstrap(Call call) {
  const Args args(call);
  auto ui = args.optional<std::string>("uiLanguage");
  if (!ui) co_return std::unexpected(ui.error());
  // Not const as in get_status, because it is moved into the bootstrap and not used again.
  bootstrap::UiLanguage language = *ui;
  // Awaited to the end, so the reply carries the final result.
  auto result = co_await bootstrap::start_bootstrap(std::move(language));
  if (!result) co_return std::unexpected(result.error());
  co_return result->to_json();
}

}  // namespace

void register_resources_commands(CommandTable& table) {
  table.add_async("resource_get_status", get_status);
  table.add_async("resource_start_bootstrap", start_bootstrap);
}

}  // namespace lumetra::commands
