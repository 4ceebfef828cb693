/*
 * Changes the speed of audio files, pads or trims them to a length, and extracts audio from video
 * by running ffmpeg with arguments built here. The operations check their input and prepare the
 * output folder before ffmpeg starts, and they return either the output path or a message in the
 * edition's language. Durations come from probing the file, with 0 standing for a failed probe.
 * Where the input may also be the output, the result goes to a temporary file that is renamed into
 * place at the end.
 */
#include "media/audio.h"

// Has to come before pcre2.h, which uses it to map the plain pcre2_ names to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cmath>

#include <fmt/format.h>

#include "distribution.h"
#include "error.h"
#include "media/paths.h"
#include "media/probe.h"
#include "media/process.h"

namespace lumetra::media::audio {

namespace {

using process::FfmpegRunner;

// Six fixed decimals with the padding removed: 1.5 becomes "1.500000" and then "1.5", while 2 ends
// up as "2".
std::string stage_text(double v) {
  std::string s = fmt::format("{:.6f}", v);
  // Zeros may be stripped only when there is a decimal point; otherwise "100" would shrink to "1".
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    // Whole numbers are left with a bare point once their zeros are gone.
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

std::string io_detail(const fs::path& path, std::error_code ec) { return display_path(path) + ": " + os_error_text(ec); }

// Moves a finished temporary file over the output in one step, so the output always holds either
// its old or its new content; on failure only the temporary file goes.
MediaVoid replace_with(const fs::path& temp, const fs::path& output, std::string_view zh, std::string_view en) {
  std::error_code ec;
  // A rename replaces an existing file but cannot cross file systems, so the temporary file has to
  // be on the same one as the output.
  fs::rename(temp, output, ec);
  if (ec) {
    paths::cleanup_partial_file(temp);
    return std::unexpected(distribution::localized_with_error(zh, en, io_detail(output, ec)));
  }
  return {};
}

}  // namespace

// Splits the factor into atempo stages between 0.5 and 2 whose product is the factor. For 5 the
// stages are 2, 2 and 1.25; for 0.2 they are 0.5, 0.5 and 0.8. The allowed range keeps the chain
// short: both 0.01 and 100 need seven stages.
MediaResult<std::string> build_atempo_filter_chain(double factor) {
  // Below 0.01 the chain of halving stages grows without a useful result (1e-320 needs a thousand).
  if (!std::isfinite(factor) || !(factor >= 0.01) || factor > 100) {
    return std::unexpected(fmt::format("{}: {}",
                                       distribution::pick("速度倍率必须在 [0.01, 100] 范围内，当前值",
                                                          "The speed factor must be in the range [0.01, 100]. Current value"),
                                       types::format_shortest(factor)));
  }
  std::vector<double> stages;
  while (factor > 2.0) {
    stages.push_back(2.0);
    factor /= 2.0;
  }
  while (factor < 0.5) {
    stages.push_back(0.5);
    factor *= 2.0;
  }
  // The remainder is added even when it is 1, so the chain is never empty: a factor of 1 gives
  // "atempo=1".
  stages.push_back(factor);
  std::string chain;
  for (std::size_t i = 0; i < stages.size(); ++i) {
    if (i) chain += ",";
    chain += "atempo=" + stage_text(stages[i]);
  }
  return chain;
}

MediaResult<fs::path> change_audio_speed(const fs::path& input, const fs::path& output, double speed_factor) {
  LUMETRA_CHECK(paths::ensure_file_exists(input, "输入音频文件"));
  LUMETRA_CHECK(paths::ensure_parent_dir(output));
  // A bad factor ends the call here, before ffmpeg is started.
  LUMETRA_TRY(const std::string chain, build_atempo_filter_chain(speed_factor));
  LUMETRA_CHECK(FfmpegRunner::make_default().run_ffmpeg(
      {"-i", paths::tool_path(input), "-filter:a", chain, "-y", paths::tool_path(output)}));
  return output;
}

// Fades out the end of the real audio, then adds silence. For a 3 s clip, a 500 ms fade and a 5 s
// minimum, the fade starts at 2.5 and lasts 0.5, and the padding is 2. The fade cannot be longer
// than the clip: with 0.3 s of audio it starts at 0 and lasts 0.3. afade must come before apad,
// because its start time is measured against the unpadded clip.
std::string build_pad_filter(double current, std::uint64_t fade_out_ms, double min_duration) {
  const double pad = std::max(min_duration - current, 0.0);
  const double fade = std::min(static_cast<double>(fade_out_ms) / 1000.0, std::max(current, 0.0));
  const double start = std::max(current - fade, 0.0);
  return fmt::format("afade=t=out:st={}:d={},apad=pad_dur={}", types::format_shortest(start),
                     types::format_shortest(fade), types::format_shortest(pad));
}

MediaResult<fs::path> pad_audio_to_min_duration(const fs::path& input, const std::optional<fs::path>& output_arg,
                                                std::uint64_t fade_out_ms, double min_duration) {
  LUMETRA_CHECK(paths::ensure_file_exists(input, "输入音频文件"));
  // Written as a negated comparison so that NaN is refused too.
  if (!(min_duration > 0)) {
    return std::unexpected(std::string(distribution::pick("最小时长必须大于 0", "The minimum duration must be greater than 0")));
  }
  if (!(min_duration <= types::kMaxMediaSeconds)) {  // infinity included: the padding would fill the disk
    return std::unexpected(std::string(distribution::pick("最小时长不能超过 24 小时", "The minimum duration must not exceed 24 hours")));
  }
  // Without an output path the input file itself is replaced.
  const fs::path output = output_arg.value_or(input);
  LUMETRA_CHECK(paths::ensure_parent_dir(output));
  // ffmpeg cannot read a file while overwriting it, so this case needs a temporary target further
  // down.
  const bool in_place = paths::same_path(output, input);
  // A failed probe gives 0, which leads to the padding branch with no fade and the full minimum as
  // padding.
  const double current = get_audio_duration(input);
  const auto runner = FfmpegRunner::make_default();
  // Already long enough: in place there is nothing to do, otherwise ffmpeg still writes the
  // output, in the format its name asks for.
  if (min_duration <= current) {
    if (!in_place) LUMETRA_CHECK(runner.run_ffmpeg({"-i", paths::tool_path(input), "-y", paths::tool_path(output)}));
    return output;
  }
  const std::string filter = build_pad_filter(current, fade_out_ms, min_duration);
  const fs::path target = in_place ? paths::sibling_uuid_path(output) : output;
  // -t caps the result at the requested minimum, so a small error in the probed length cannot make
  // it longer.
  auto run = runner.run_ffmpeg({"-i", paths::tool_path(input), "-af", filter, "-t", types::format_shortest(min_duration), "-y",
                                paths::tool_path(target)});
  if (!run) {
    paths::cleanup_partial_file(target);
    return std::unexpected(run.error());
  }
  if (in_place) {
    LUMETRA_CHECK(replace_with(target, output, "保存补齐后的音频失败", "Failed to save the padded audio"));
  }
  return output;
}

MediaResult<fs::path> extract_audio_track_to_wav(const fs::path& video_input, const fs::path& output) {
  LUMETRA_CHECK(paths::ensure_file_exists(video_input, "输入视频文件"));
  // Must come before the old output is removed below; if both paths were the same file, that step
  // would delete the video.
  LUMETRA_CHECK(paths::ensure_output_differs(video_input, output));
  LUMETRA_CHECK(paths::ensure_parent_dir(output));
  std::error_code ec;
  // With the old file gone, whatever is found after the run was made by this run.
  if (fs::exists(output, ec)) {
    fs::remove(output, ec);
    if (ec) {
      return std::unexpected(distribution::localized_with_error("删除旧音频文件失败", "Failed to delete the previous audio file",
                                                                io_detail(output, ec)));
    }
  }
  // Takes the first audio stream, drops the video and writes mono 16-bit PCM at 24000 Hz. A video
  // without audio makes the run fail, because -map finds no stream.
  auto run = FfmpegRunner::make_default().run_ffmpeg({"-y", "-i", paths::tool_path(video_input), "-vn", "-map", "0:a:0", "-ac",
                                                      "1", "-ar", "24000", "-c:a", "pcm_s16le", "-f", "wav",
                                                      paths::tool_path(output)});
  if (!run) {
    paths::cleanup_partial_file(output);
    return std::unexpected(run.error());
  }
  const auto size = fs::file_size(output, ec);
  if (ec) {
    return std::unexpected(
        distribution::localized_with_error("读取音频文件失败", "Failed to read the audio file", io_detail(output, ec)));
  }
  // A successful exit code alone is not accepted as proof; an empty file counts as a failure.
  if (size == 0) {
    paths::cleanup_partial_file(output);
    return std::unexpected(std::string(distribution::pick("视频音频剥离失败，未生成有效音频文件",
                                                          "Failed to extract video audio: no valid audio file was generated")));
  }
  return output;
}

MediaResult<fs::path> trim_audio_to_max_duration(const fs::path& input, const std::optional<fs::path>& output_arg,
                                                 double max_duration) {
  LUMETRA_CHECK(paths::ensure_file_exists(input, "输入音频文件"));
  // NaN fails the first test and infinity the second, so ffmpeg is never given a limit it cannot
  // use.
  if (!(max_duration > 0) || !std::isfinite(max_duration)) {
    return std::unexpected(
        std::string(distribution::pick("音频最大时长必须大于 0", "The maximum audio duration must be greater than 0")));
  }
  const fs::path output = output_arg.value_or(input);
  LUMETRA_CHECK(paths::ensure_parent_dir(output));
  const double duration = get_audio_duration(input);
  // A failed probe arrives here as 0 and ends the call, since it is unknown whether anything needs
  // cutting.
  if (!(duration > 0) || !std::isfinite(duration)) {
    return std::unexpected(std::string(distribution::pick("音频文件时长无效，无法截断",
                                                          "The audio file duration is invalid, so it cannot be trimmed")));
  }
  if (duration <= max_duration) {
    // Short enough and in place means nothing to do. Returning here also keeps copy_file from
    // being asked to copy a file onto itself.
    if (paths::same_path(output, input)) return output;
    std::error_code ec;
    fs::copy_file(input, output, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      return std::unexpected(
          distribution::localized_with_error("复制音频文件失败", "Failed to copy the audio file", io_detail(output, ec)));
    }
    return output;
  }
  // Used even when the output is a different file, so an earlier output is replaced only after the
  // new one has passed the checks below.
  const fs::path temp = paths::sibling_uuid_path(output);
  // The audio is copied, not re-encoded, so it keeps its quality but can only be cut between whole
  // packets.
  auto run = FfmpegRunner::make_default().run_ffmpeg({"-i", paths::tool_path(input), "-map", "0:a:0", "-vn", "-t",
                                                      format_segment_time(max_duration), "-c:a", "copy", "-y",
                                                      paths::tool_path(temp)});
  if (!run) {
    paths::cleanup_partial_file(temp);
    return std::unexpected(run.error());
  }
  const double trimmed = get_audio_duration(temp);
  if (!(trimmed > 0) || !std::isfinite(trimmed)) {
    paths::cleanup_partial_file(temp);
    return std::unexpected(
        std::string(distribution::pick("音频截断后未生成有效文件", "Trimming the audio did not produce a valid file")));
  }
  // Allows for the packet that crosses the limit. With a maximum of 10 s, a result of 10.06 passes
  // and 10.2 is refused.
  if (trimmed > max_duration + 0.1) {
    paths::cleanup_partial_file(temp);
    return std::unexpected(std::string(
        distribution::pick("音频截断结果仍超过最大时长", "The trimmed audio is still longer than the requested maximum")));
  }
  LUMETRA_CHECK(replace_with(temp, output, "保存截断后的音频失败", "Failed to save the trimmed audio"));
  return output;
}

// Folds a probe error into 0.0, so callers that must tell failure from a real length have to test
// for a positive value.
double get_audio_duration(const fs::path& path) {
  auto d = probe::get_media_duration(path);
  return d ? *d : 0.0;
}

// Rounds to milliseconds and drops trailing zeros: 12.3456 gives "12.346" and 10 gives "10". With
// three decimals always printed, the point stops the zero stripping before it reaches the whole
// part.
std::string format_segment_time(double seconds) {
  const double rounded = std::round(seconds * 1000.0) / 1000.0;
  std::string s = fmt::format("{:.3f}", rounded);
  while (!s.empty() && s.back() == '0') s.pop_back();
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// Reads a length written at the end of a file name: "clip_3.25s.wav" gives 3.25. "clip_3s.wav"
// gives nothing, because the pattern requires a decimal part.
std::optional<double> get_audio_duration_from_filename(std::string_view text) {
  static constexpr std::string_view kPattern = R"(_(\d+\.\d+)s\.wav$)";
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  // DOLLAR_ENDONLY stops "$" from matching before a final newline, and MATCH_INVALID_UTF lets
  // names with broken UTF-8 be searched instead of rejected.
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern.data()), kPattern.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_INVALID_UTF, &error_code,
                                   &error_offset, nullptr);
  if (!code) return std::nullopt;
  pcre2_match_data* match = pcre2_match_data_create_from_pattern(code, nullptr);
  std::optional<double> out;
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, match, nullptr);
  // The return value is one more than the highest group that matched, so 2 means group 1 is set.
  // Its start and end offsets are ov[2] and ov[3]. No match and errors are negative.
  if (rc >= 2) {
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match);
    out = types::parse_decimal(text.substr(ov[2], ov[3] - ov[2]));
  }
  // Freed only after the number has been read, since the offsets live inside the match data. Both
  // the match and no-match paths pass through here.
  pcre2_match_data_free(match);
  pcre2_code_free(code);
  return out;
}

}  // namespace lumetra::media::audio
