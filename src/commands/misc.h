#pragma once
// The pieces of the application commands that tests reach directly.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra::commands {

// http:// and https:// addresses unchanged; anything else gets "https://" in front.
std::string external_url(std::string_view url);
// Regular files directly in `log_dir` (links followed), by path in byte order; empty when unlistable.
std::vector<std::filesystem::path> collect_log_files(const std::filesystem::path& log_dir);
// Packs logs/<name> for every log file, then crash.log, into Lumetra-error-log-<time>.zip in `log_dir`;
// answers the archive's path or the localized failure text.
std::expected<std::filesystem::path, std::string> compress_error_logs_in(const std::filesystem::path& log_dir,
                                                                         const std::filesystem::path& crash_log);

}  // namespace lumetra::commands
