#pragma once
// Runs ffmpeg and ffprobe under the process limiter and words every failure for the member.
#include <filesystem>
#include <string>
#include <vector>

#include "media/tools.h"
#include "media/types.h"

namespace lumetra::media::process {

namespace fs = std::filesystem;

// The tool's standard output (invalid UTF-8 replaced), or the failure message.
MediaResult<std::string> run_tool(const fs::path& tool, const std::vector<std::string>& args);

class FfmpegRunner {
 public:
  explicit FfmpegRunner(tools::MediaToolResolver resolver) : resolver_(std::move(resolver)) {}
  static FfmpegRunner make_default() { return FfmpegRunner(tools::MediaToolResolver::make_default()); }

  MediaResult<std::string> run_ffmpeg(const std::vector<std::string>& args) const;
  MediaResult<std::string> run_ffprobe(const std::vector<std::string>& args) const;

 private:
  tools::MediaToolResolver resolver_;
};

}  // namespace lumetra::media::process
