#pragma once
// Audio operations: speed change, padding, WAV extraction, trimming and durations.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "media/types.h"

namespace lumetra::media::audio {

namespace fs = std::filesystem;

MediaResult<fs::path> change_audio_speed(const fs::path& input, const fs::path& output, double speed_factor);
MediaResult<std::string> build_atempo_filter_chain(double speed_factor);
// Without an output the input is padded in place.
MediaResult<fs::path> pad_audio_to_min_duration(const fs::path& input, const std::optional<fs::path>& output,
                                                std::uint64_t fade_out_ms, double min_duration);
// The afade/apad filter for an input of `current` seconds.
std::string build_pad_filter(double current, std::uint64_t fade_out_ms, double min_duration);
MediaResult<fs::path> extract_audio_track_to_wav(const fs::path& video_input, const fs::path& output);
// Without an output the input is trimmed in place.
MediaResult<fs::path> trim_audio_to_max_duration(const fs::path& input, const std::optional<fs::path>& output,
                                                 double max_duration);
// The probed duration, 0 when it cannot be read.
double get_audio_duration(const fs::path& path);
// Rounded to milliseconds, trailing zeros dropped: 4 → "4", 1.23456 → "1.235".
std::string format_segment_time(double seconds);
// "scene_3_2.45s.wav" → 2.45
std::optional<double> get_audio_duration_from_filename(std::string_view text);

}  // namespace lumetra::media::audio
