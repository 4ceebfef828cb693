#pragma once
// Video operations: joining, labels, frames, padding and trimming, reference videos, and the
// re-encoding into the uniform form that joins by stream copy (preprocessing, subtitles, segments).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/types.h"

namespace lumetra::media::video {

namespace fs = std::filesystem;

// --- joining and finishing single videos ---

MediaResult<bool> concat_videos(const std::vector<fs::path>& videos, const fs::path& output);
// The concat demuxer's list text for these inputs.
std::string build_concat_list(const std::vector<fs::path>& videos);

// The first font file of the label search, if any.
std::optional<fs::path> find_label_font();
// The font file of one folder by the label search's rules.
std::optional<fs::path> pick_font_in_folder(const fs::path& folder);
std::string build_label_filter(std::string_view text, std::uint32_t font_size);
std::string build_label_filter_with_font(std::string_view text, std::uint32_t font_size,
                                         const std::optional<fs::path>& font);
// One option value of a filter inside a -vf graph: the plain quoted form when nothing in it needs
// escaping, else quoted and escaped for both the option and the graph parser.
std::string quote_filter_value(std::string_view value);

MediaResult<fs::path> apply_video_label(const fs::path& input, const fs::path& output, std::string_view text,
                                        std::uint32_t font_size);
MediaResult<fs::path> extract_first_frame(const fs::path& video, const std::optional<fs::path>& output);
MediaResult<fs::path> extract_last_frame(const fs::path& video, const std::optional<fs::path>& output);
fs::path default_frame_path(const fs::path& video, std::string_view suffix);
double get_video_duration(const fs::path& video, double fallback);
MediaResult<std::optional<fs::path>> pad_video_to_duration(const fs::path& video, double target, double minimum);
MediaResult<fs::path> trim_video_by_audio_duration(const fs::path& video, const fs::path& audio);
MediaResult<fs::path> create_reference_video_from_image_and_audio(const fs::path& image, const fs::path& audio,
                                                                  const fs::path& output, double max_duration);
std::string format_segment_time(double seconds);

// --- preprocessing and segmenting ---

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Size&) const = default;
};

std::uint32_t even(std::uint32_t v);
std::optional<Size> effective_target_dimensions(std::optional<Size> probed, std::optional<std::uint32_t> width,
                                                std::optional<std::uint32_t> height);
std::string build_video_standardize_filter(std::uint32_t width, std::uint32_t height);
// The force_style text for a layout size (none: the landscape style without margins).
std::string build_subtitle_style(std::optional<Size> layout, std::optional<std::uint32_t> font_size,
                                 std::optional<double> ratio);
std::string build_subtitles_filter(const fs::path& srt, std::optional<Size> layout, std::optional<std::uint32_t> font_size,
                                   std::optional<double> ratio);

struct PreprocessOptions {
  std::optional<fs::path> srt;
  std::optional<std::uint32_t> font_size;
  std::optional<double> subtitle_max_width_ratio;
  std::optional<std::uint32_t> target_width;
  std::optional<std::uint32_t> target_height;
};

MediaResult<std::vector<std::string>> build_video_preprocess_args(const fs::path& input, const fs::path& output,
                                                                   const PreprocessOptions& options);
MediaResult<fs::path> preprocess_video_for_concat(const fs::path& input, const fs::path& output,
                                                  const PreprocessOptions& options);
MediaResult<fs::path> merge_video_with_subtitles(const fs::path& input, const fs::path& srt, const fs::path& output,
                                                 std::optional<std::uint32_t> font_size, std::optional<double> ratio);
MediaResult<std::vector<double>> build_protected_video_segment_boundaries(std::uint32_t segment_seconds,
                                                                          std::uint32_t min_segment_seconds,
                                                                          double duration);
std::string format_segment_times(const std::vector<double>& times);
MediaResult<std::vector<fs::path>> preprocess_video_segments(const fs::path& input, const fs::path& folder,
                                                             std::string_view stem, std::uint32_t segment_seconds,
                                                             std::optional<std::uint32_t> min_segment_seconds,
                                                             std::optional<std::uint32_t> target_width,
                                                             std::optional<std::uint32_t> target_height);

}  // namespace lumetra::media::video
