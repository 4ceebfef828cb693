#pragma once
// What a media file is: durations, sizes, frame rates, audio tracks, and where the tools are.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "media/types.h"
#include "util/json.h"

namespace lumetra::media::probe {

namespace fs = std::filesystem;

MediaResult<bool> has_audio_stream(const fs::path& path);
MediaResult<double> get_media_duration(const fs::path& path);
MediaResult<types::VideoDimensions> get_video_dimensions(const fs::path& path);
MediaResult<types::VideoMetadata> get_video_metadata(const fs::path& path);
MediaResult<types::MediaToolPaths> get_media_tool_paths();

std::optional<double> parse_frame_rate(std::string_view text);
// Degrees from the stream's tags ("rotate", else "rotation", as text), else from its display-matrix
// side data (a number), which is where current ffprobe reports it.
std::optional<double> read_stream_rotation(const Json& stream);

// Whole milliseconds since the epoch of the file's last change; null for a file that cannot be read.
MediaResult<std::optional<std::uint64_t>> get_file_modified_time_ms(std::string_view path);

// The display size from ffprobe's JSON answer (for the dimension probes); empty when unusable.
std::optional<types::VideoDimensions> dimensions_from_streams(const Json& answer);

}  // namespace lumetra::media::probe
