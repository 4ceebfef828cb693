/*
 * Builds ffmpeg command lines for joining, labelling, still frames, padding, trimming, normalising
 * and segmenting video, and runs them through FfmpegRunner. Arguments and paths are checked first,
 * and failures come back as a worded message. Joining copies streams without encoding, so clips
 * should first go through preprocessing, which gives them the same codecs, audio format and, when
 * a target size is known, frame size and rate. Functions that create a sibling temporary file
 * remove it on failure and otherwise hand it to the caller or rename it into place. Text and paths
 * inside filter strings go through quote_filter_value.
 */
#include "media/video.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "config.h"
#include "distribution.h"
#include "error.h"
#include "media/audio.h"
#include "media/paths.h"
#include "media/probe.h"
#include "media/process.h"
#include "util/unicode.h"

namespace lumetra::media::video {

namespace {

using process::FfmpegRunner;

std::string msg(std::string_view zh, std::string_view en) { return std::string(distribution::pick(zh, en)); }

std::string io_detail(const fs::path& path, std::error_code ec) { return display_path(path) + ": " + os_error_text(ec); }

// The temporary concat list; removed whatever way the call ends.
struct TempList {
  // An instance owns the file at this path. Do not copy one: the first copy to be destroyed would
  // delete the file under the other.
  fs::path path;
  ~TempList() {
    if (!path.empty()) {
      // The error is dropped because a destructor must not throw, and a leftover list does not
      // change the result of the join.
      std::error_code ec;
      fs::remove(path, ec);
    }
  }
};

// Matched against a file name already turned to lower case, so entries must be lower case as well.
constexpr std::string_view kFontKeywords[] = {"sourcehan", "source-han", "noto",    "cjk",    "pingfang", "hiragino",
                                              "heiti",     "simhei",     "simsun",  "msyh",   "yahei",    "wqy"};
// Order is priority: find_label_font takes the first of these that exists.
constexpr std::string_view kSystemFonts[] = {
    "/System/Library/Fonts/PingFang.ttc", "/System/Library/Fonts/Hiragino Sans GB.ttc",
    "/System/Library/Fonts/STHeiti Medium.ttc", "/System/Library/Fonts/STHeiti Light.ttc",
    "/Library/Fonts/Arial Unicode.ttf",
    // Linux: a CJK font first so Chinese labels render, then a Latin fallback.
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", "/usr/share/fonts/truetype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::optional<fs::path> executable_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

// Characters the graph parser or the option parser would take as syntax.
bool needs_filter_escaping(std::string_view v) {
  // A "%" need not be listed: escape_drawtext_expansion puts a backslash before it, and the
  // backslash is found here.
  return v.find_first_of("'\\:[],;") != std::string_view::npos;
}

// drawtext expands "%{...}" and "\x" in its text.
std::string escape_drawtext_expansion(std::string_view text) {
  std::string out;
  for (char c : text) {
    // "50%" becomes "50\%", so drawtext prints the sign and does not look for an expansion.
    if (c == '\\' || c == '%') out += '\\';
    out += c;
  }
  return out;
}

std::string path_text(const fs::path& p) { return display_path(p); }

}  // namespace

// ---------------------------------------------------------------- joining

std::string build_concat_list(const std::vector<fs::path>& videos) {
  std::string list;
  for (const auto& v : videos) {
    std::error_code ec;
    // ffmpeg resolves relative names against the folder of the list file, here a temporary folder,
    // so the entries need absolute paths. If resolving fails, the path is written as it was given.
    fs::path canonical = fs::canonical(v, ec);
    if (ec) canonical = v;
    list += "file '" + paths::escape_concat_file_path(canonical) + "'\n";
  }
  return list;
}

// Joins the clips in the order given by stream copy, which is fast and lossless but needs clips
// with matching codecs and parameters. All inputs are checked before anything is created, and no
// input may also be the output. The returned value is true on every success; failure travels in
// the error.
MediaResult<bool> concat_videos(const std::vector<fs::path>& videos, const fs::path& output) {
  if (videos.empty()) return std::unexpected(msg("视频列表不能为空", "The video list cannot be empty"));
  for (const auto& v : videos) LUMETRA_CHECK(paths::ensure_file_exists(v, "输入视频文件"));
  for (const auto& v : videos) LUMETRA_CHECK(paths::ensure_output_differs(v, output));
  LUMETRA_CHECK(paths::ensure_parent_dir(output));

  // In our own folder, swept at start: a killed run must not leave the project's clip list behind.
  const fs::path temp_dir = config::app_temp_dir();
  std::error_code dir_ec;
  // The error is not read here, because a folder that could not be made shows up as a failure of
  // mkstemps just below.
  fs::create_directories(temp_dir, dir_ec);
  std::string tmpl = (temp_dir / "lumetra-concat-XXXXXX.txt").string();
  // The 4 is the length of ".txt", the part after the X characters. The call rewrites those
  // characters inside `tmpl`, so the buffer must be writable and holds the real name only
  // afterwards.
  const int fd = ::mkstemps(tmpl.data(), 4);
  if (fd < 0) {
    return std::unexpected(distribution::localized_with_error(
        "创建临时列表失败", "Failed to create the temporary list",
        os_error_text(std::error_code(errno, std::system_category()))));
  }
  // Created as soon as the name is final, so every return below, failed writes included, removes
  // the file.
  TempList temp{tmpl};
  const std::string list = build_concat_list(videos);
  std::size_t written = 0;
  // write may take only part of the data or be interrupted by a signal, so the loop goes on from
  // the count already written.
  while (written < list.size()) {
    const ssize_t n = ::write(fd, list.data() + written, list.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close, which may overwrite errno.
      const auto ec = std::error_code(errno, std::system_category());
      ::close(fd);
      return std::unexpected(
          distribution::localized_with_error("写入临时列表失败", "Failed to write the temporary list", os_error_text(ec)));
    }
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only on close; ffmpeg must not start on a truncated
  // list.
  if (::close(fd) != 0) {
    return std::unexpected(distribution::localized_with_error(
        "写入临时列表失败", "Failed to write the temporary list",
        os_error_text(std::error_code(errno, std::system_category()))));
  }
  // "-safe 0" is needed because the concat reader otherwise refuses the absolute paths in the
  // list.
  LUMETRA_CHECK(FfmpegRunner::make_default().run_ffmpeg(
      {"-f", "concat", "-safe", "0", "-i", paths::tool_path(temp.path), "-c", "copy", "-y", paths::tool_path(output)}));
  return true;
}

// ---------------------------------------------------------------- labels

std::optional<fs::path> pick_font_in_folder(const fs::path& folder) {
  // Prefers a font whose file name contains one of the keywords and falls back to the first font
  // in the folder. With Arial.ttf and NotoSansCJK.ttc the second is chosen; with Arial.ttf and
  // DejaVu.ttf it is Arial.ttf. A missing or unreadable folder gives no font.
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> candidates;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path p = it->path();
    const std::string ext = util::ascii_lower(paths::extension_text(p));
    if (ext == "ttf" || ext == "ttc" || ext == "otf") candidates.push_back(p);
  }
  if (candidates.empty()) return std::nullopt;
  // Directory order is unspecified; sorting makes the choice the same on every run.
  std::sort(candidates.begin(), candidates.end());
  for (const auto& c : candidates) {
    const std::string name = c.filename().string();
    // Such a name is only left out of the keyword search. It can still be returned as the first
    // candidate.
    if (!util::is_valid_utf8(name)) continue;
    const std::string lower = util::ascii_lower(name);
    for (auto kw : kFontKeywords) {
      if (lower.find(kw) != std::string::npos) return c;
    }
  }
  return candidates.front();
}

// Looks in a fixed order: the environment variable, the asset folders near the working directory
// and the executable, then the system fonts. With no font at all, the label filter is built
// without a fontfile option.
std::optional<fs::path> find_label_font() {
  if (const char* env = std::getenv("LUMETRA_VIDEO_LABEL_FONT"); env && util::is_valid_utf8(env)) {
    const std::string v = util::trim_copy(env);
    // A value that does not name a regular file is passed over without an error, and the search
    // goes on.
    if (!v.empty() && is_regular(v)) return fs::path(v);
  }
  std::vector<fs::path> folders;
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (!ec) folders.push_back(cwd / "assets" / "fonts");
  if (auto d = executable_dir()) {
    folders.push_back(*d / "assets" / "fonts");
    folders.push_back(*d / "Resources" / "assets" / "fonts");
    // The comparison stops at the file system root, whose parent is itself.
    if (d->has_parent_path() && d->parent_path() != *d) folders.push_back(d->parent_path() / "Resources" / "assets" / "fonts");
  }
  for (const auto& f : folders) {
    if (auto font = pick_font_in_folder(f)) return font;
  }
  for (auto sys : kSystemFonts) {
    if (is_regular(fs::path(sys))) return fs::path(sys);
  }
  return std::nullopt;
}

// Quotes a value for ffmpeg's two parsing passes. The graph parser strips its layer first, so that
// layer is put on last. Plain text such as clip only gets quotes: 'clip'. For a:b the option level
// gives 'a:b' and the graph level \'a:b\', which the graph parser turns back into 'a:b', so the
// colon reaches the option parser inside quotes.
std::string quote_filter_value(std::string_view value) {
  if (!needs_filter_escaping(value)) return "'" + std::string(value) + "'";
  // Option level: quoted, a quote written as '\''.
  std::string option = "'";
  for (char c : value) {
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped quote
    // written and the quote opened again: it's becomes 'it'\''s'.
    if (c == '\'') option += "'\\''";
    else option += c;
  }
  option += "'";
  // Graph level: every character the graph parser reads as syntax gets a backslash.
  std::string graph;
  for (char c : option) {
    if (c == '\\' || c == '\'' || c == '[' || c == ']' || c == ',' || c == ';') graph += '\\';
    graph += c;
  }
  return graph;
}

std::string build_label_filter_with_font(std::string_view text, std::uint32_t font_size,
                                         const std::optional<fs::path>& font) {
  // Escaping runs from the inside out: first drawtext's own expansion, then the option and graph
  // levels. "50%" becomes 50\%, then '50\%', then \'50\\%\'. In another order the parsers would
  // strip the wrong layer.
  std::string filter = "drawtext=text=" + quote_filter_value(escape_drawtext_expansion(text)) +
                       fmt::format(":fontsize={}:fontcolor=white:x=10:y=10:shadowcolor=black:shadowx=1:shadowy=1", font_size);
  // The font path skips the expansion step because drawtext expands only its text, not this
  // option.
  if (font) filter += ":fontfile=" + quote_filter_value(path_text(*font));
  return filter;
}

std::string build_label_filter(std::string_view text, std::uint32_t font_size) {
  return build_label_filter_with_font(text, font_size, find_label_font());
}

// Burns the trimmed text into the picture, so the video is encoded again. An existing output is
// overwritten, and the output path is returned for chaining.
MediaResult<fs::path> apply_video_label(const fs::path& input, const fs::path& output, std::string_view text,
                                        std::uint32_t font_size) {
  LUMETRA_CHECK(paths::ensure_file_exists(input, "输入视频文件"));
  LUMETRA_CHECK(paths::ensure_output_differs(input, output));
  LUMETRA_CHECK(paths::ensure_parent_dir(output));
  // A view into `text`, with no copy made; it is valid because the caller's text outlives this
  // call.
  const std::string_view trimmed = util::trim(text);
  if (trimmed.empty()) return std::unexpected(msg("标识文本不能为空", "The label text cannot be empty"));
  const std::string filter = build_label_filter(trimmed, font_size);
  LUMETRA_CHECK(FfmpegRunner::make_default().run_ffmpeg({"-i", paths::tool_path(input), "-vf", filter, "-c:v", "libx264",
                                                         "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", "-y",
                                                         paths::tool_path(output)}));
  return output;
}

// ---------------------------------------------------------------- frames

fs::path default_frame_path(const fs::path& video, std::string_view suffix) {
  // Puts the frame next to the video: /v/clip.mp4 with "_first_frame.jpg" gives
  // /v/clip_first_frame.jpg. A stem that is not valid UTF-8 is replaced by "video".
  std::string stem = video.stem().string();
  if (stem.empty() || !util::is_valid_utf8(stem)) stem = "video";
  fs::path out = video;
  out.replace_filename(stem + std::string(suffix));
  return out;
}

namespace {

// Shared body of the two public frame functions. Without an output argument the name comes from
// default_frame_path, and the same checks apply to it as to a given path.
MediaResult<fs::path> extract_frame(const fs::path& video, const std::optional<fs::path>& output_arg, bool last) {
  LUMETRA_CHECK(paths::ensure_file_exists(video, "输入视频文件"));
  const fs::path output = output_arg ? *output_arg : default_frame_path(video, last ? "_last_frame.jpg" : "_first_frame.jpg");
  LUMETRA_CHECK(paths::ensure_output_differs(video, output));
  LUMETRA_CHECK(paths::ensure_parent_dir(output));
  std::vector<std::string> args;
  // Seeks to one second before the end, reverses what is left and writes the first frame, which is
  // the last of the clip. The seek must precede "-i" to act on the input, and it keeps the reverse
  // filter, which buffers all its frames, down to one second of video.
  if (last) args = {"-sseof", "-1", "-i", paths::tool_path(video), "-vf", "reverse", "-frames:v", "1", "-q:v", "2", "-y", paths::tool_path(output)};
  else args = {"-i", paths::tool_path(video), "-frames:v", "1", "-q:v", "2", "-y", paths::tool_path(output)};
  LUMETRA_CHECK(FfmpegRunner::make_default().run_ffmpeg(args));
  return output;
}

}  // namespace

MediaResult<fs::path> extract_first_frame(const fs::path& video, const std::optional<fs::path>& output) {
  return extract_frame(video, output, false);
}

MediaResult<fs::path> extract_last_frame(const fs::path& video, const std::optional<fs::path>& output) {
  return extract_frame(video, output, true);
}

// ---------------------------------------------------------------- durations

double get_video_duration(const fs::path& video, double fallback) {
  auto d = probe::get_media_duration(video);
  // The fallback replaces only a failed probe; a duration that was read is returned as it is, even
  // if it is zero.
  return d ? *d : fallback;
}

std::string format_segment_time(double seconds) { return audio::format_segment_time(seconds); }

// Lengthens a clip that is shorter than `minimum` up to `target`. An empty optional means no
// padding was needed and the original can be used; otherwise the result is a new file beside the
// video, which the caller must move or delete. With minimum 4 and target 5, a 3-second clip gets 2
// seconds more, while a 4.5-second clip is left alone.
MediaResult<std::optional<fs::path>> pad_video_to_duration(const fs::path& video, double target, double minimum) {
  LUMETRA_CHECK(paths::ensure_file_exists(video, "输入视频文件"));
  // Written as negated comparisons so that NaN, for which every comparison is false, is refused as
  // well.
  if (!(target > 0) || !(minimum > 0)) {
    return std::unexpected(msg("目标时长和最小时长必须大于 0", "The target and minimum durations must be greater than 0"));
  }
  if (!(target <= types::kMaxMediaSeconds) || !(minimum <= types::kMaxMediaSeconds)) {
    return std::unexpected(msg("目标时长和最小时长不能超过 24 小时", "The target and minimum durations must not exceed 24 hours"));
  }
  // A duration that cannot be read counts as one second, so with target 5 the padding is 4
  // seconds.
  const double d = get_video_duration(video, 1.0);
  if (d >= minimum) return std::optional<fs::path>{};
  const double pad = std::max(target - d, 0.0);
  // Reached when `target` lies at or below the current length although `minimum` is above it.
  if (!(pad > 0)) return std::optional<fs::path>{};
  const fs::path temp = paths::sibling_uuid_path(video);
  // This text goes straight into the filter strings, which is why it is written without an
  // exponent.
  const std::string pad_text = types::format_shortest(pad);
  // The video repeats its last frame and the audio gets silence of the same length, so both
  // streams grow together.
  auto run = FfmpegRunner::make_default().run_ffmpeg({"-i", paths::tool_path(video), "-vf",
                                                      "tpad=stop_mode=clone:stop_duration=" + pad_text, "-af",
                                                      "apad=pad_dur=" + pad_text, "-y", paths::tool_path(temp)});
  if (!run) {
    paths::cleanup_partial_file(temp);
    return std::unexpected(run.error());
  }
  return std::optional<fs::path>(temp);
}

// Cuts the video to the length of the audio file. "-t" only sets an upper limit, so a video
// shorter than the audio keeps its length. The input stays untouched; the result is a new file
// beside it that the caller owns.
MediaResult<fs::path> trim_video_by_audio_duration(const fs::path& video, const fs::path& audio_file) {
  LUMETRA_CHECK(paths::ensure_file_exists(video, "输入视频文件"));
  LUMETRA_CHECK(paths::ensure_file_exists(audio_file, "输入音频文件"));
  const double d = audio::get_audio_duration(audio_file);
  if (!(d > 0)) return std::unexpected(msg("无法获取参考音频时长", "Unable to get the reference audio duration"));
  const fs::path temp = paths::sibling_uuid_path(video);
  auto run = FfmpegRunner::make_default().run_ffmpeg({"-i", paths::tool_path(video), "-t", types::format_shortest(d), "-c:v",
                                                      "libx264", "-preset", "fast", "-crf", "18", "-c:a", "aac",
                                                      "-b:a", "192k", "-y", paths::tool_path(temp)});
  if (!run) {
    paths::cleanup_partial_file(temp);
    return std::unexpected(run.error());
  }
  return temp;
}

// Makes a still-image video with the given sound. It is written to a temporary file beside the
// output, probed, and only then renamed to the final name, so `output` never shows a half-written
// or unchecked result. Every failure after the temporary name is chosen removes that file.
MediaResult<fs::path> create_reference_video_from_image_and_audio(const fs::path& image, const fs::path& audio_file,
                                                                  const fs::path& output, double max_duration) {
  LUMETRA_CHECK(paths::ensure_file_exists(image, "输入图片文件"));
  LUMETRA_CHECK(paths::ensure_file_exists(audio_file, "输入音频文件"));
  if (util::ascii_lower(paths::extension_text(output)) != "mp4") {
    return std::unexpected(msg("本地合成参考视频必须使用 .mp4 扩展名",
                               "The locally synthesized reference video must use the .mp4 extension"));
  }
  // The finite test is needed besides the sign test, since infinity is greater than 0.
  if (!std::isfinite(max_duration) || !(max_duration > 0)) {
    return std::unexpected(
        msg("参考视频最大时长必须大于 0", "The reference video maximum duration must be greater than 0"));
  }
  const double a = audio::get_audio_duration(audio_file);
  if (!std::isfinite(a) || !(a > 0)) {
    return std::unexpected(msg("音色文件时长无效，无法合成参考视频",
                               "The voice file duration is invalid, so the reference video cannot be synthesized"));
  }
  LUMETRA_CHECK(paths::ensure_parent_dir(output));
  // A sibling sits in the same folder as the target, so the later rename does not have to cross
  // file systems.
  const fs::path temp = paths::sibling_uuid_path(output);
  // Audio of 12 seconds with a maximum of 10 gives a 10-second video; audio of 7 seconds gives 7.
  const std::string t = format_segment_time(std::min(a, max_duration));
  // "-loop 1" repeats the image without end, so the length comes from "-t" and "-shortest". The
  // picture is fitted into 1280x720 and centred: a square image becomes 720x720 with bars of 280
  // pixels left and right.
  auto run = FfmpegRunner::make_default().run_ffmpeg(
      {"-loop", "1", "-framerate", "25", "-i", paths::tool_path(image), "-i", paths::tool_path(audio_file), "-t", t, "-vf",
       "scale=1280:720:force_original_aspect_ratio=decrease,pad=1280:720:(ow-iw)/2:(oh-ih)/2:color=0x181818,setsar=1,"
       "fps=25",
       "-map", "0:v:0", "-map", "1:a:0", "-c:v", "libx264", "-preset", "medium", "-tune", "stillimage", "-pix_fmt",
       "yuv420p", "-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "2", "-shortest", "-movflags", "+faststart",
       "-y", paths::tool_path(temp)});
  if (!run) {
    paths::cleanup_partial_file(temp);
    return std::unexpected(run.error());
  }
  // A zero exit status does not prove that the file is usable, so its duration and audio stream
  // are read back before it replaces anything.
  auto duration = probe::get_media_duration(temp);
  if (!duration) {
    paths::cleanup_partial_file(temp);
    return std::unexpected(duration.error());
  }
  auto has_audio = probe::has_audio_stream(temp);
  if (!has_audio) {
    paths::cleanup_partial_file(temp);
    return std::unexpected(has_audio.error());
  }
  if (!(*duration > 0) || !*has_audio) {
    paths::cleanup_partial_file(temp);
    return std::unexpected(msg("本地合成参考视频校验失败", "The locally synthesized reference video failed validation"));
  }
  // Renamed straight over the target: an earlier output stays until the new one is in place.
  std::error_code ec;
  fs::rename(temp, output, ec);
  if (ec) {
    paths::cleanup_partial_file(temp);
    return std::unexpected(distribution::localized_with_error(
        "保存本地合成参考视频失败", "Failed to save the locally synthesized reference video", io_detail(output, ec)));
  }
  return output;
}

// ---------------------------------------------------------------- preprocessing

std::uint32_t even(std::uint32_t v) {
  // The yuv420p output used here needs even sides for H.264. Odd values go down, 721 to 720, while
  // 0 and 1 become 2 so that a side is never zero.
  std::uint32_t half = v / 2;
  if (half == 0) half = 1;
  return half * 2;
}

// Chooses the output frame size, with explicit sides ahead of probed ones. A single given side
// does not scale the other in proportion: width 640 on a 1920x1080 clip gives 640x1080, and the
// padding fills the difference. The fixed 720 and 1280 serve only when the probe failed. Without
// any information the result is empty, and callers then leave out the scaling filter.
std::optional<Size> effective_target_dimensions(std::optional<Size> probed, std::optional<std::uint32_t> width,
                                                std::optional<std::uint32_t> height) {
  if (width && height) return Size{even(*width), even(*height)};
  if (width) return Size{even(*width), probed ? even(probed->height) : 720u};
  if (height) return Size{probed ? even(probed->width) : 1280u, even(*height)};
  if (probed) return Size{even(probed->width), even(probed->height)};
  return std::nullopt;
}

std::string build_video_standardize_filter(std::uint32_t w, std::uint32_t h) {
  // Fits the picture inside the frame without distortion and centres it on bars: a 640x480 source
  // in 1280x720 is scaled to 960x720 with 160 pixels on each side. Square pixels and 25 frames per
  // second make clips from different sources match.
  return fmt::format("scale={}:{}:force_original_aspect_ratio=decrease,pad={}:{}:(ow-iw)/2:(oh-ih)/2,setsar=1,fps=25", w,
                     h, w, h);
}

// Builds the style text for the subtitle filter from the frame size. A ratio strictly between 0
// and 1 limits the text width through equal side margins; any other ratio, or an unknown layout,
// adds none. Width 1280 with ratio 0.8 leaves 20 percent, or 256, so each margin is 128.
std::string build_subtitle_style(std::optional<Size> layout, std::optional<std::uint32_t> font_size,
                                 std::optional<double> ratio_arg) {
  std::string margins;
  if (layout) {
    const double ratio = ratio_arg.value_or(1.0);
    if (std::isfinite(ratio) && ratio > 0 && ratio < 1) {
      const double raw = std::round((1.0 - ratio) * static_cast<double>(layout->width) * 0.5);
      const std::uint64_t m = raw <= 0 ? 0 : raw >= 4294967295.0 ? 4294967295ull : static_cast<std::uint64_t>(raw);
      if (m != 0) margins = fmt::format(",MarginL={},MarginR={}", m, m);
    }
  }
  // Only frames taller than wide use this style; square, landscape and unknown layouts take the
  // one below. A given font size replaces the default in both.
  if (layout && layout->height > layout->width) {
    return fmt::format(
        "FontSize={},PrimaryColour=&HFFFFFF,OutlineColour=&H4D000000,Outline=1,Alignment=2,WrapStyle=0{},MarginV=60",
        font_size.value_or(22), margins);
  }
  return fmt::format("FontSize={},PrimaryColour=&HFFFFFF,OutlineColour=&H000000,Outline=2,Alignment=2,WrapStyle=0{}",
                     font_size.value_or(24), margins);
}

std::string build_subtitles_filter(const fs::path& srt, std::optional<Size> layout, std::optional<std::uint32_t> font_size,
                                   std::optional<double> ratio) {
  // The style is full of commas, which would end the filter if they stood outside quotes. It needs
  // no escaping because it holds only fixed text and numbers.
  return "subtitles=filename=" + quote_filter_value(path_text(srt)) + ":force_style='" +
         build_subtitle_style(layout, font_size, ratio) + "'";
}

namespace {

// Turns a probe error into an empty result, so an unreadable size leads to defaults or no scaling
// and does not fail the operation.
std::optional<Size> probe_size(const fs::path& input) {
  auto d = probe::get_video_dimensions(input);
  if (!d) return std::nullopt;
  return Size{d->width, d->height};
}

// Endless silence for clips without sound. Commands that use it need "-shortest", or they would
// not stop with the video.
const char* kSilentSource = "anullsrc=channel_layout=stereo:sample_rate=44100";

// Copies each item into the list, so temporary strings passed by a caller need to live only until
// this call returns.
void append(std::vector<std::string>& args, std::initializer_list<std::string_view> items) {
  for (auto i : items) args.emplace_back(i);
}

}  // namespace

// Checks the paths, probes the input and returns the ffmpeg arguments without running them. Output
// has H.264 video and stereo AAC at 44100 Hz, with a silent track when the input has none, so that
// later joining by stream copy finds the same streams in every clip.
MediaResult<std::vector<std::string>> build_video_preprocess_args(const fs::path& input, const fs::path& output,
                                                                   const PreprocessOptions& o) {
  LUMETRA_CHECK(paths::ensure_file_exists(input, "输入视频文件"));
  if (o.srt) LUMETRA_CHECK(paths::ensure_file_exists(*o.srt, "字幕文件"));
  LUMETRA_CHECK(paths::ensure_output_differs(input, output));
  LUMETRA_CHECK(paths::ensure_parent_dir(output));
  // With both sides given the probed size would go unused: no probe, one tool run less per clip.
  const bool sized = o.target_width && o.target_height;
  const auto target = effective_target_dimensions(sized ? std::nullopt : probe_size(input), o.target_width, o.target_height);
  // Unlike the size, this answer is required, because the stream mapping below depends on it; a
  // failed probe ends the call.
  LUMETRA_TRY(const bool audio, probe::has_audio_stream(input));

  std::vector<std::string> filters;
  if (target) filters.push_back(build_video_standardize_filter(target->width, target->height));
  // Must follow the scaling filter: the text is then drawn on the final frame, bars included, at
  // the size the style was computed for.
  if (o.srt) filters.push_back(build_subtitles_filter(*o.srt, target, o.font_size, o.subtitle_max_width_ratio));

  std::vector<std::string> args{"-i", paths::tool_path(input)};
  // Must come right after the input file, because the mapping below addresses this source as input
  // 1.
  if (!audio) append(args, {"-f", "lavfi", "-i", kSilentSource});
  if (!filters.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < filters.size(); ++i) joined += (i ? "," : "") + filters[i];
    append(args, {"-vf", joined});
  }
  append(args, {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
  if (audio) append(args, {"-map", "0:v:0", "-map", "0:a:0"});
  else append(args, {"-map", "0:v:0", "-map", "1:a:0", "-shortest"});
  append(args, {"-ar", "44100", "-ac", "2", "-c:a", "aac", "-b:a", "192k", "-y", paths::tool_path(output)});
  return args;
}

MediaResult<fs::path> preprocess_video_for_concat(const fs::path& input, const fs::path& output,
                                                  const PreprocessOptions& options) {
  LUMETRA_TRY(const auto args, build_video_preprocess_args(input, output, options));
  LUMETRA_CHECK(FfmpegRunner::make_default().run_ffmpeg(args));
  return output;
}

// Burns in subtitles through the preprocessing path. No target size is set, so the probed size is
// kept, rounded to even sides, and the output is normalised like any other preprocessed clip.
MediaResult<fs::path> merge_video_with_subtitles(const fs::path& input, const fs::path& srt, const fs::path& output,
                                                 std::optional<std::uint32_t> font_size, std::optional<double> ratio) {
  PreprocessOptions o;
  o.srt = srt;
  o.font_size = font_size;
  o.subtitle_max_width_ratio = ratio;
  return preprocess_video_for_concat(input, output, o);
}

// ---------------------------------------------------------------- segmenting

MediaResult<std::vector<double>> build_protected_video_segment_boundaries(std::uint32_t s, std::uint32_t m,
                                                                          double duration) {
  // Computes cut times so that the last piece is not shorter than `m` seconds. The list is empty
  // when the clip is no longer than `s` or its duration is unusable. With s = 10 and m = 3, 25
  // seconds give cuts at 10 and 20, and 20 seconds give one cut at 10.
  if (s == 0) return std::unexpected(msg("切片时长必须大于 0 秒", "The segment duration must be greater than 0 seconds"));
  if (m == 0) {
    return std::unexpected(msg("最小切片时长必须大于 0 秒", "The minimum segment duration must be greater than 0 seconds"));
  }
  if (m >= s) {
    return std::unexpected(msg("最小切片时长必须小于最大切片时长",
                               "The minimum segment duration must be less than the maximum segment duration"));
  }
  const double S = s, M = m;
  if (!std::isfinite(duration) || !(duration > 0) || duration <= S) return std::vector<double>{};
  std::vector<double> pieces;
  double rest = duration;
  // Stops while the rest is still above zero and at most S, so an exact multiple ends in a full
  // piece and not an empty one.
  do {
    pieces.push_back(S);
    rest -= S;
  } while (rest > S);
  if (rest > 0) {
    if (rest < M) {
      // The missing time is taken from the piece before. For 21 seconds with s = 10 and m = 3 the
      // rest is 1, so 10, 10, 1 becomes 10, 8, 3 and the cuts are 10 and 18. Since m is less than
      // s, the shortened piece stays above zero.
      pieces.back() -= M - rest;
      pieces.push_back(M);
    } else {
      pieces.push_back(rest);
    }
  }
  std::vector<double> cuts;
  if (pieces.size() < 2) return cuts;
  double sum = 0;
  // The last piece is left out because its end is the end of the clip, not a cut.
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    sum += pieces[i];
    // Rounds the written value to milliseconds but not the running sum, so rounding errors do not
    // add up.
    cuts.push_back(std::round(sum * 1000.0) / 1000.0);
  }
  return cuts;
}

// An empty list gives an empty string, so a caller has to handle the case without cuts separately.
std::string format_segment_times(const std::vector<double>& times) {
  std::string out;
  for (std::size_t i = 0; i < times.size(); ++i) out += (i ? "," : "") + format_segment_time(times[i]);
  return out;
}

namespace {

bool has_segment_prefix(const std::string& name, const std::string& prefix) {
  // Looser than is_segment_output_name: clip_part_old.mp4 and upper-case extensions match as well.
  // It selects both the files deleted before a run and those returned after it, so widening it
  // also widens the deletion.
  return util::is_valid_utf8(name) && name.starts_with(prefix) && util::ascii_lower(name).ends_with(".mp4");
}

// A name the segment muxer itself writes: <stem>_part, three or more digits, ".mp4".
bool is_segment_output_name(const std::string& name, const std::string& prefix) {
  if (!name.starts_with(prefix) || !name.ends_with(".mp4")) return false;
  // For clip_part001.mp4 this is "001". The length cannot go below zero: the prefix ends in
  // "_part", so it cannot overlap the ".mp4" already found at the end.
  const std::string_view digits = std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - 4);
  return digits.size() >= 3 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // Compares the files themselves, so links and different spellings of one path count as equal. A
  // path that cannot be examined counts as different.
  return fs::equivalent(a, b, ec);
}

}  // namespace

// Encodes the input into numbered pieces in `folder` and returns their paths in order. It runs in
// four stages: validate and probe, remove pieces from an earlier run, run the segment muxer, then
// list the folder. Checks and probes come before the removal, so a refused call leaves older
// pieces in place.
MediaResult<std::vector<fs::path>> preprocess_video_segments(const fs::path& input, const fs::path& folder,
                                                             std::string_view stem_arg, std::uint32_t s,
                                                             std::optional<std::uint32_t> m,
                                                             std::optional<std::uint32_t> width,
                                                             std::optional<std::uint32_t> height) {
  LUMETRA_CHECK(paths::ensure_file_exists(input, "输入视频文件"));
  if (s == 0) return std::unexpected(msg("切片时长必须大于 0 秒", "The segment duration must be greater than 0 seconds"));
  const std::string stem = util::trim_copy(stem_arg);
  if (stem.empty()) return std::unexpected(msg("输出视频文件名前缀不能为空", "The output video file prefix cannot be empty"));
  std::error_code ec;
  fs::create_directories(folder, ec);
  // The error_code form throughout: a folder name too long for the system must answer, not throw.
  if (std::error_code dir_ec; ec && !fs::is_directory(folder, dir_ec)) {
    return std::unexpected(
        distribution::localized_with_error("创建输出目录失败", "Failed to create the output directory", io_detail(folder, ec)));
  }
  const auto target = effective_target_dimensions(probe_size(input), width, height);
  LUMETRA_TRY(const bool audio, probe::has_audio_stream(input));

  std::vector<double> cuts;
  // Without a minimum, or when the duration cannot be read, `cuts` stays empty and the video is
  // split every `s` seconds. An error from the boundary calculation, such as a minimum not below
  // `s`, ends the call.
  if (m && *m != 0) {
    if (auto duration = probe::get_media_duration(input)) {
      LUMETRA_TRY(cuts, build_protected_video_segment_boundaries(s, *m, *duration));
    }
  }
  const fs::path pattern = folder / (stem + "_part%03d.mp4");
  const std::string prefix = stem + "_part";

  // The muxer would write over an input that carries one of its own names.
  const fs::path input_abs = paths::canonical_or_absolute(input);
  // Only a name that the muxer could produce is refused. An input such as clip_part_src.mp4 is
  // allowed, and the removal loop below skips it.
  if (same_file(input_abs.parent_path(), folder) && is_segment_output_name(input_abs.filename().string(), prefix)) {
    return std::unexpected(msg("输出文件不能与输入文件相同", "The output file must be different from the input file") + ": " +
                           display_path(input));
  }

  fs::directory_iterator it(folder, ec);
  if (ec) {
    return std::unexpected(distribution::localized_with_error("读取输出目录失败", "Failed to read the output directory",
                                                              io_detail(folder, ec)));
  }
  // Old pieces have to go first: if the last run wrote five and this one writes three, numbers 004
  // and 005 would otherwise be returned as part of the new result.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      return std::unexpected(distribution::localized_with_error(
          "读取输出目录条目失败", "Failed to read an output directory entry", os_error_text(ec)));
    }
    const fs::path p = it->path();
    std::error_code type_ec;
    if (!has_segment_prefix(p.filename().string(), prefix) || !fs::is_regular_file(p, type_ec)) continue;
    if (same_file(p, input)) continue;  // never the caller's own source video
    std::error_code rm_ec;
    fs::remove(p, rm_ec);
    if (rm_ec) {
      return std::unexpected(distribution::localized_with_error("清理旧切片失败", "Failed to remove the previous segment",
                                                                io_detail(p, rm_ec)));
    }
  }
  // When increment fails it also turns the iterator into the end iterator, so the loop can stop
  // before its own check sees the error. Without this test a partial clean-up would pass for a
  // complete one.
  if (ec) {
    return std::unexpected(distribution::localized_with_error(
        "读取输出目录条目失败", "Failed to read an output directory entry", os_error_text(ec)));
  }

  const std::string times = format_segment_times(cuts);
  std::vector<std::string> args{"-i", paths::tool_path(input)};
  if (!audio) append(args, {"-f", "lavfi", "-i", kSilentSource});
  if (target) append(args, {"-vf", build_video_standardize_filter(target->width, target->height)});
  append(args, {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-force_key_frames"});
  // The muxer can split only at key frames, so they are forced at the wanted times. For even
  // splitting with s = 10 the expression asks for one at 0, 10, 20 and so on; otherwise the same
  // time list is used here and in "-segment_times", which keeps the two in step.
  args.push_back(cuts.empty() ? fmt::format("expr:gte(t,n_forced*{})", s) : times);
  if (audio) append(args, {"-map", "0:v:0", "-map", "0:a:0"});
  else append(args, {"-map", "0:v:0", "-map", "1:a:0", "-shortest"});
  append(args, {"-ar", "44100", "-ac", "2", "-c:a", "aac", "-b:a", "192k", "-f", "segment"});
  if (cuts.empty()) append(args, {"-segment_time", std::to_string(s)});
  else append(args, {"-segment_times", times});
  // Each piece starts its own clock near zero, so it plays as a separate clip, and numbering
  // begins at _part001.
  append(args, {"-reset_timestamps", "1", "-segment_format", "mp4", "-segment_start_number", "1", "-y", paths::tool_path(pattern)});
  LUMETRA_CHECK(FfmpegRunner::make_default().run_ffmpeg(args));

  fs::directory_iterator again(folder, ec);
  if (ec) {
    return std::unexpected(distribution::localized_with_error("读取输出目录失败", "Failed to read the output directory",
                                                              io_detail(folder, ec)));
  }
  std::vector<fs::path> parts;
  for (const fs::directory_iterator end; again != end; again.increment(ec)) {
    if (ec) break;
    const fs::path p = again->path();
    std::error_code type_ec;
    if (!has_segment_prefix(p.filename().string(), prefix) || !fs::is_regular_file(p, type_ec)) continue;
    // An input in this folder can share the prefix, but it is not one of the pieces.
    if (same_file(p, input)) continue;
    parts.push_back(p);
  }
  // ffmpeg can end without an error and still leave nothing to return, so an empty folder is
  // reported as a failure.
  if (parts.empty()) {
    return std::unexpected(msg("视频切片未生成任何输出文件", "Video segmentation did not generate any output files"));
  }
  // Directory order is unspecified. The numbers are padded to three digits, so up to _part999 the
  // order of names is the order of play.
  std::sort(parts.begin(), parts.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
  return parts;
}

}  // namespace lumetra::media::video
