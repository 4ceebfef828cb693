/*
 * Runs a media tool to its end and returns its standard output as valid UTF-8. FfmpegRunner finds
 * the tool anew on each call, then hands over to run_tool, which words two failures apart: the
 * command could not be run, or it ended unsuccessfully.
 */
#include "media/process.h"

#include "distribution.h"
#include "error.h"
#include "process_limiter.h"
#include "util/unicode.h"

namespace lumetra::media::process {

MediaResult<std::string> run_tool(const fs::path& tool, const std::vector<std::string>& args) {
  auto output = process_limiter::run_hidden_command_output({tool.string(), args});
  if (!output) {
    return std::unexpected(distribution::localized_with_error(
        "执行命令失败", "Failed to execute media command", display_path(tool) + ": " + os_error_text(output.error())));
  }
  if (!output->status.success()) {
    // Tool output may hold arbitrary bytes, so it is made valid UTF-8 before it joins the message
    // after the exit status.
    const std::string err = util::trim_copy(util::to_valid_utf8(output->stderr_bytes));
    return std::unexpected(distribution::localized_with_error("媒体处理命令失败", "Media command failed",
                                                              output->status.text() + "\n" + err));
  }
  return util::to_valid_utf8(output->stdout_bytes);
}

MediaResult<std::string> FfmpegRunner::run_ffmpeg(const std::vector<std::string>& args) const {
  LUMETRA_TRY(const fs::path tool, resolver_.find_ffmpeg());
  return run_tool(tool, args);
}

MediaResult<std::string> FfmpegRunner::run_ffprobe(const std::vector<std::string>& args) const {
  LUMETRA_TRY(const fs::path tool, resolver_.find_ffprobe());
  return run_tool(tool, args);
}

}  // namespace lumetra::media::process
