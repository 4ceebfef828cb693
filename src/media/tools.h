#pragma once
// Finds the ffmpeg and ffprobe executables in a fixed order and caches what it found for the run.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/types.h"

namespace lumetra::media::tools {

namespace fs = std::filesystem;

// "/usr/local/bin/", "/opt/homebrew/bin/", "/usr/bin/", "/bin/", "/snap/bin/"
const std::vector<std::string>& default_fixed_dirs();

class MediaToolResolver {
 public:
  // `fixed_dirs` are prefixes to which the bare tool name is appended.
  explicit MediaToolResolver(std::vector<fs::path> roots, std::vector<std::string> fixed_dirs = default_fixed_dirs())
      : roots_(std::move(roots)), fixed_dirs_(std::move(fixed_dirs)) {}

  // Roots: the configuration directory, the executable's folder and its parent, the working directory.
  static MediaToolResolver make_default();

  MediaResult<fs::path> find_ffmpeg() const;
  MediaResult<fs::path> find_ffprobe() const;
  std::optional<fs::path> find_tool(std::string_view name) const;

  const std::vector<fs::path>& roots() const { return roots_; }
  std::string cache_key(std::string_view name) const;

 private:
  std::vector<fs::path> roots_;
  std::vector<std::string> fixed_dirs_;
};

// A regular file (links followed) with at least one execute bit.
bool is_executable_file(const fs::path& path);
// Runs "<path> -version" with nothing attached under a process permit; accepted on exit status 0.
bool tool_passes_version_check(const fs::path& path);
void cache_resolved_tool(const std::string& key, const fs::path& path);

std::string ffmpeg_not_found_text();
std::string ffprobe_not_found_text();

}  // namespace lumetra::media::tools
