/*
 * Prepares the directory and the log targets a process starts with; claim_data_dir runs first,
 * because it sets the resolved directory the logs are based on.
 */
#include "startup.h"

#include <cstdio>

#include "config.h"
#include "data_dir_claim.h"
#include "distribution.h"
#include "log.h"

namespace lumetra::startup {

namespace fs = std::filesystem;

VoidResult claim_data_dir() {
  data_dir_claim::read_config_dir_override();
  const fs::path dir = config::get_app_config_dir();
  LUMETRA_CHECK(data_dir_claim::claim_config_dir(dir, distribution::profile()));
  config::set_resolved_config_dir(dir);
  return {};
}

bool install_logging(const LogOptions& options) {
  const auto dir = config::get_log_dir();
  std::error_code ec;
  fs::create_directories(dir, ec);
  // No log target exists yet, so this goes to stderr; add_file_target below decides the result.
  if (ec) std::fprintf(stderr, "创建日志目录失败: %s\n", os_error_text(ec).c_str());
  const auto& file = distribution::profile().logFile;
  if (options.delete_previous_file) fs::remove(dir / file, ec);
  // A logFile of app.log gives the stem app.
  std::string stem = fs::path(file).stem().string();
  if (stem.empty()) stem = distribution::profile().technicalName;
  if (options.to_stdout) log::add_stdout_target();
  if (!log::add_file_target(dir, stem)) return false;
  log::set_max_level(log::Level::Trace);
  return true;
}

}  // namespace lumetra::startup
