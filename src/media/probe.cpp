/*
 * Asks ffprobe about a media file and turns its text or JSON answer into typed values. The file
 * probes first check that the path is a regular file, then run ffprobe with a narrow query and
 * parse what it prints. Dimensions and metadata share dimensions_from_streams, which also applies
 * rotation, so both report the size as displayed. The parsing helpers return an empty optional for
 * unusable data, and the probes decide whether that is an error or a default.
 */
#include "media/probe.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <limits>

#include "distribution.h"
#include "error.h"
#include "media/paths.h"
#include "media/process.h"
#include "util/unicode.h"

namespace lumetra::media::probe {

namespace {

using process::FfmpegRunner;

std::string with_path(std::string_view zh, std::string_view en, const fs::path& path) {
  return std::string(distribution::pick(zh, en)) + ": " + display_path(path);
}

// Accepts only JSON integers within 32 bits; strings, fractions, negatives and 4294967296 all give
// nothing. Signed and unsigned values are read through their own type so that neither wraps before
// the range check.
std::optional<std::uint32_t> read_u32(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(v);
  }
  const auto v = it->get<std::int64_t>();
  if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

// Taking the absolute value lets -90 and 270 count alike. The tolerance is smaller than the gap
// between doubles near 90, so this is in effect an exact match: 89.9 is not a quarter turn, and
// neither is 450.
bool is_quarter_turn(double r) {
  const double a = std::fabs(r);
  const double eps = std::numeric_limits<double>::epsilon();
  return std::fabs(a - 90.0) <= eps || std::fabs(a - 270.0) <= eps;
}

}  // namespace

// ffprobe prints the index of each audio stream, so "1" means there is sound, while blank output
// from a successful run means there is none.
MediaResult<bool> has_audio_stream(const fs::path& path) {
  LUMETRA_CHECK(paths::ensure_file_exists(path, "输入视频文件"));
  LUMETRA_TRY(const std::string out,
              FfmpegRunner::make_default().run_ffprobe({"-v", "quiet", "-select_streams", "a", "-show_entries",
                                                        "stream=index", "-of", "csv=p=0", paths::tool_path(path)}));
  return !util::trim(out).empty();
}

MediaResult<double> get_media_duration(const fs::path& path) {
  LUMETRA_CHECK(paths::ensure_file_exists(path, "媒体文件"));
  LUMETRA_TRY(const std::string out, FfmpegRunner::make_default().run_ffprobe(
                                         {"-v", "quiet", "-show_entries", "format=duration", "-of",
                                          "default=noprint_wrappers=1:nokey=1", paths::tool_path(path)}));
  const std::string_view text = util::trim(out);
  auto value = types::parse_decimal(text);
  // A duration that does not parse is an error here, whereas get_video_metadata turns it into 0.
  if (!value) {
    return std::unexpected(distribution::localized_with_error(
        "解析媒体时长失败", "Failed to parse media duration",
        text.empty() ? "cannot parse float from empty string" : "invalid float literal"));
  }
  return *value;
}

// Reads a fraction or a plain number: "30000/1001" gives about 29.97 and "25" gives 25. "0/0" is
// how ffprobe writes an unknown rate.
std::optional<double> parse_frame_rate(std::string_view raw) {
  const std::string_view text = util::trim(raw);
  if (text.empty() || text == "0/0") return std::nullopt;
  if (const auto slash = text.find('/'); slash != std::string_view::npos) {
    auto num = types::parse_decimal(util::trim(text.substr(0, slash)));
    auto den = types::parse_decimal(util::trim(text.substr(slash + 1)));
    // Written as !(x > 0) so that NaN is refused along with zero and negatives; the division below
    // then has a positive divisor.
    if (!num || !den || !(*num > 0) || !(*den > 0)) return std::nullopt;
    return *num / *den;
  }
  auto v = types::parse_decimal(text);
  if (!v || !(*v > 0)) return std::nullopt;
  return *v;
}

std::optional<double> read_stream_rotation(const Json& stream) {
  if (!stream.is_object()) return std::nullopt;
  if (auto tags = stream.find("tags"); tags != stream.end() && tags->is_object()) {
    const Json* taken = nullptr;
    if (auto r = tags->find("rotate"); r != tags->end()) taken = &*r;
    else if (auto r2 = tags->find("rotation"); r2 != tags->end()) taken = &*r2;
    if (taken) {
      // Once a tag is present it settles the matter: one that is not text, or does not parse,
      // gives no rotation, and the side data is not consulted.
      if (!taken->is_string()) return std::nullopt;
      return types::parse_decimal(taken->get_ref<const std::string&>());
    }
  }
  if (auto list = stream.find("side_data_list"); list != stream.end() && list->is_array()) {
    for (const auto& item : *list) {
      if (!item.is_object()) continue;
      if (auto r = item.find("rotation"); r != item.end() && r->is_number()) return r->get<double>();
    }
  }
  return std::nullopt;
}

// Looks only at the first stream, which the callers' "v:0" selection makes the first video stream.
// A missing or zero width or height makes the whole answer unusable.
std::optional<types::VideoDimensions> dimensions_from_streams(const Json& answer) {
  if (!answer.is_object()) return std::nullopt;
  auto streams = answer.find("streams");
  if (streams == answer.end() || !streams->is_array() || streams->empty()) return std::nullopt;
  const Json& stream = streams->front();
  if (!stream.is_object()) return std::nullopt;
  auto w = read_u32(stream, "width");
  auto h = read_u32(stream, "height");
  if (!w || !h || *w == 0 || *h == 0) return std::nullopt;
  types::VideoDimensions d{*w, *h};
  // Stored frames are turned for display, so 1920x1080 with a rotation of -90 is reported as
  // 1080x1920. Half turns leave the size alone.
  if (auto r = read_stream_rotation(stream); r && is_quarter_turn(*r)) std::swap(d.width, d.height);
  return d;
}

MediaResult<types::VideoDimensions> get_video_dimensions(const fs::path& path) {
  LUMETRA_CHECK(paths::ensure_file_exists(path, "输入视频文件"));
  LUMETRA_TRY(const std::string out, FfmpegRunner::make_default().run_ffprobe(
                                         {"-v", "quiet", "-print_format", "json", "-show_streams",
                                          "-select_streams", "v:0", paths::tool_path(path)}));
  auto parsed = util::parse(out);
  if (!parsed) {
    return std::unexpected(
        distribution::localized_with_error("解析视频尺寸信息失败", "Failed to parse video dimensions", parsed.error()));
  }
  auto d = dimensions_from_streams(*parsed);
  if (!d) return std::unexpected(with_path("无法从视频中获取尺寸信息", "Unable to get dimensions from the video", path));
  return *d;
}

// Gathers everything in one ffprobe run, with the byte size taken from the file system. Only the
// size in bytes and the dimensions are required; duration and frame rate keep a default when
// ffprobe gives nothing usable.
MediaResult<types::VideoMetadata> get_video_metadata(const fs::path& path) {
  LUMETRA_CHECK(paths::ensure_file_exists(path, "输入视频文件"));
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) {
    return std::unexpected(distribution::localized_with_error("读取视频文件大小失败",
                                                              "Failed to read the video file size", os_error_text(ec)));
  }
  LUMETRA_TRY(const std::string out,
              FfmpegRunner::make_default().run_ffprobe(
                  {"-v", "quiet", "-print_format", "json", "-show_entries",
                   "format=duration:stream=width,height,r_frame_rate,avg_frame_rate:stream_tags=rotate,rotation:"
                   "stream_side_data=rotation",
                   "-select_streams", "v:0", paths::tool_path(path)}));
  auto parsed = util::parse(out);
  if (!parsed) {
    return std::unexpected(
        distribution::localized_with_error("解析视频元信息失败", "Failed to parse video metadata", parsed.error()));
  }
  auto d = dimensions_from_streams(*parsed);
  if (!d) return std::unexpected(with_path("无法从视频中获取元信息", "Unable to get metadata from the video", path));

  types::VideoMetadata meta;
  meta.fileSizeBytes = size;
  meta.width = d->width;
  meta.height = d->height;
  if (auto format = parsed->find("format"); format != parsed->end() && format->is_object()) {
    if (auto dur = format->find("duration"); dur != format->end() && dur->is_string()) {
      meta.duration = types::parse_decimal(dur->get_ref<const std::string&>()).value_or(0.0);
    }
  }
  // dimensions_from_streams succeeded above, which proves that "streams" is a non-empty array
  // starting with an object, so this access needs no check of its own.
  const Json& stream = (*parsed)["streams"].front();
  // The average rate is preferred; r_frame_rate steps in when the average is absent or unusable,
  // such as "0/0".
  for (const char* key : {"avg_frame_rate", "r_frame_rate"}) {
    auto it = stream.find(key);
    if (it == stream.end() || !it->is_string()) continue;
    if (auto rate = parse_frame_rate(it->get_ref<const std::string&>())) {
      meta.frameRate = rate;
      break;
    }
  }
  return meta;
}

// Both tools must be found; the first one missing ends the call with the resolver's error.
MediaResult<types::MediaToolPaths> get_media_tool_paths() {
  const auto resolver = tools::MediaToolResolver::make_default();
  LUMETRA_TRY(const fs::path ffmpeg, resolver.find_ffmpeg());
  LUMETRA_TRY(const fs::path ffprobe, resolver.find_ffprobe());
  return types::MediaToolPaths{display_path(ffmpeg), display_path(ffprobe)};
}

MediaResult<std::optional<std::uint64_t>> get_file_modified_time_ms(std::string_view raw) {
  const fs::path path(std::string(util::trim(raw)));
  struct stat st {};
  // A file that cannot be read at the first look is a normal answer, an empty value. Failing at
  // the second look, after the first succeeded, is reported as an error.
  if (::stat(path.c_str(), &st) != 0) return std::optional<std::uint64_t>{};
  struct stat again {};
  if (::stat(path.c_str(), &again) != 0) {
    return std::unexpected("读取文件修改时间失败: " + os_error_text(std::error_code(errno, std::system_category())));
  }
  // Times before 1970 are refused, as the result is unsigned and the cast below would turn them
  // into huge values.
  if (again.st_mtim.tv_sec < 0) {
    return std::unexpected(std::string("文件修改时间无效: second time provided was later than self"));
  }
  // Computed in 128 bits because seconds times 1000 can exceed 64. Nanoseconds are cut, not
  // rounded: 1 s and 234567890 ns give 1234. A total too large for the result is capped at its
  // maximum.
  const unsigned __int128 total = static_cast<unsigned __int128>(again.st_mtim.tv_sec) * 1000u +
                                  static_cast<unsigned __int128>(again.st_mtim.tv_nsec) / 1000000u;
  const std::uint64_t ms = total > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                                             : static_cast<std::uint64_t>(total);
  return std::optional<std::uint64_t>(static_cast<std::uint64_t>(ms));
}

}  // namespace lumetra::media::probe
