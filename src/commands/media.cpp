// The media commands: arguments by camelCase key, the work on the blocking pool, the operation's
// message text as the error.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/table.h"
#include "distribution.h"
#include "error.h"
#include "media/audio.h"
#include "media/image.h"
#include "media/paths.h"
#include "media/probe.h"
#include "media/subtitles.h"
#include "media/types.h"
#include "media/video.h"
#include "runtime.h"

namespace lumetra::commands {

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using media::MediaResult;

// Answers the media command calls by joining four steps: read the arguments, check the paths, run
// the work as a job, turn its result into JSON. The coroutine commands hand a job and a converter
// to run_job or run_job_zh, which await the job and sort its failures from its value. PathCheck
// gathers the first refused path before a job is queued, and the macros turn a bad argument or
// path into an early co_return. The synchronous commands skip the pool and return their answer
// directly. Nothing can be called until register_media_commands has entered the handlers in the
// table.
Json path_json(const fs::path& p) { return display_path(p); }

// Keeps the order of the list, and an empty list gives an empty JSON array rather than null,
// because the array is created before the loop.
Json paths_json(const std::vector<fs::path>& list) {
  Json out = Json::array();
  for (const auto& p : list) out.push_back(display_path(p));
  return out;
}

// An absent argument stays absent, so the media operation can tell "no path given" from a path. An
// empty string counts as given and yields an engaged, empty path.
std::optional<fs::path> opt_path(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return fs::path(*s);
}

// The braces pick the iterator-range constructor, which builds one fs::path from each string in
// the same order.
std::vector<fs::path> to_paths(const std::vector<std::string>& list) { return {list.begin(), list.end()}; }

// Hands the job to the blocking pool; a job that cannot be joined answers the pair plus the reason.
template <class Job, class Convert>
asio::awaitable<Answer> run_job(Job job, std::string_view zh, std::string_view en, Convert convert) {
  // The job is moved in, so whatever it needs must be captured by value. The text parameters are
  // views that are read again after this suspension, so callers must pass text that outlives it;
  // string literals do.
  auto joined = co_await runtime::run_blocking(std::move(job));
  // The outer layer of the result only says whether the job could be joined. The localized pair
  // belongs to this case alone.
  if (!joined) co_return std::unexpected(distribution::localized_with_error(zh, en, joined.error().text));
  auto& result = *joined;
  // The inner layer is the operation's own outcome. Its error is passed on without a prefix, so
  // the caller sees exactly the text that the operation produced.
  if (!result) co_return std::unexpected(std::move(result).error());
  // convert runs here, after the await, and only on a success value, so converters need no error
  // handling of their own.
  co_return convert(*result);
}

// Rows whose join-failure text has no English form.
template <class Job, class Convert>
asio::awaitable<Answer> run_job_zh(Job job, std::string_view zh, Convert convert) {
  // Has the same two layers as run_job: first a failed join, then the operation's own error, then
  // the converted value.
  auto joined = co_await runtime::run_blocking(std::move(job));
  // The join failure is built by hand as text, colon, reason, since there is no second language to
  // pair it with.
  if (!joined) co_return std::unexpected(std::string(zh) + ": " + joined.error().text);
  auto& result = *joined;
  if (!result) co_return std::unexpected(std::move(result).error());
  co_return convert(*result);
}

// Coroutines may not use a plain return, so they need the co_return form of the try macro, while
// the synchronous handlers below use LUMETRA_TRY. The declared variable lands in the surrounding
// scope, so this must stand as a statement of its own and not as the body of an unbraced if.
#define MEDIA_ARG(decl, expr) LUMETRA_CO_TRY(decl, expr)

// Every path a media command takes is an absolute local path (never an address for ffmpeg to
// open), and what it writes lies in the file scope.
class PathCheck {
 public:
  // Once an error is held, later checks in the chain are skipped, so the first refused path in
  // call order is the one reported.
  PathCheck& in(const fs::path& p) {
    if (!error) keep(media::paths::ensure_local_path(p));
    return *this;
  }
  // Without this overload a std::string argument would be ambiguous, because it converts equally
  // well to fs::path and to std::optional<std::string>.
  PathCheck& in(const std::string& p) { return in(fs::path(p)); }
  // The loop runs to the end even after a refusal, but the remaining calls do nothing because the
  // error is already set. An empty list passes.
  PathCheck& in(const std::vector<std::string>& list) {
    for (const auto& p : list) in(fs::path(p));
    return *this;
  }
  // An optional path that was not given has nothing to check and leaves the chain as it was.
  PathCheck& in(const std::optional<std::string>& p) { return p ? in(fs::path(*p)) : *this; }
  // Outputs go through a different rule from inputs: the path must be acceptable as a place to
  // write. A chain that names inputs first reports a bad input before a bad output.
  PathCheck& out(const fs::path& p) {
    if (!error) keep(media::paths::ensure_writable_output(p));
    return *this;
  }
  // Empty means that every path checked so far was accepted. MEDIA_PATHS moves the text out of
  // here.
  std::optional<std::string> error;

 private:
  void keep(const media::MediaVoid& r) {
    if (!r) error = r.error();
  }
};

// The chain works on a temporary PathCheck that dies at the end of the initialization, so the
// error is moved into a local of its own before it is tested. Use this after all the paths have
// been read and before the job is built, so that a refused path never reaches the pool.
#define MEDIA_PATHS(check)                                                   \
  if (auto refused = std::move((check).error)) co_return std::unexpected(std::move(*refused))

// ------------------------------------------------------------------ probing

asio::awaitable<Answer> media_get_tool_paths(Call call) {
  auto job = [] { return media::probe::get_media_tool_paths(); };
  // The generic parameter lets the overload of to_json be chosen by whatever type the probe
  // yields.
  auto convert = [](const auto& v) { return media::types::to_json(v); };
  co_return co_await run_job(std::move(job), "媒体工具路径查询任务执行失败", "Failed to run the media tool path query task", convert);
}

// The Call is taken by value so that the coroutine frame owns it across the suspension; a
// reference could dangle once the caller moves on. The other asynchronous handlers follow the same
// pattern.
asio::awaitable<Answer> media_get_video_dimensions(Call call) {
  Args args(call);
  MEDIA_ARG(std::string video, args.required<std::string>("videoFile"));
  MEDIA_PATHS(PathCheck().in(video));
  // The path is copied into the job, which therefore does not lean on this frame's locals while it
  // runs on the pool.
  auto job = [video] { return media::probe::get_video_dimensions(video); };
  auto convert = [](const auto& v) { return media::types::to_json(v); };
  co_return co_await run_job(std::move(job), "视频尺寸查询任务执行失败", "Failed to query video dimensions", convert);
}

asio::awaitable<Answer> media_get_video_metadata(Call call) {
  Args args(call);
  MEDIA_ARG(std::string video, args.required<std::string>("videoFile"));
  MEDIA_PATHS(PathCheck().in(video));
  auto job = [video] { return media::probe::get_video_metadata(video); };
  auto convert = [](const auto& v) { return media::types::to_json(v); };
  co_return co_await run_job(std::move(job), "视频元信息查询任务执行失败", "Failed to query video metadata", convert);
}

asio::awaitable<Answer> media_get_duration(Call call) {
  Args args(call);
  MEDIA_ARG(std::string path, args.required<std::string>("path"));
  MEDIA_PATHS(PathCheck().in(path));
  auto job = [path] { return media::probe::get_media_duration(path); };
  // The bare number is wrapped in MediaDuration first, so this answer has the same JSON shape as
  // the one from media_get_audio_duration.
  auto convert = [](double d) { return media::types::to_json(media::types::MediaDuration{d}); };
  co_return co_await run_job(std::move(job), "媒体时长查询任务执行失败", "Failed to query media duration", convert);
}

asio::awaitable<Answer> media_get_file_modified_time_ms(Call call) {
  Args args(call);
  MEDIA_ARG(std::string path, args.required<std::string>("path"));
  auto job = [path] { return media::probe::get_file_modified_time_ms(path); };
  // A missing time is a successful answer of null, not an error, so callers must tell null apart
  // from a number.
  auto convert = [](const std::optional<std::uint64_t>& ms) { return ms ? Json(*ms) : Json(nullptr); };
  co_return co_await run_job_zh(std::move(job), "文件修改时间查询任务执行失败", convert);
}

asio::awaitable<Answer> media_has_audio_stream(Call call) {
  Args args(call);
  MEDIA_ARG(std::string video, args.required<std::string>("videoFile"));
  MEDIA_PATHS(PathCheck().in(video));
  auto job = [video] { return media::probe::has_audio_stream(video); };
  // Spelled out with a bool parameter, so the answer is a plain JSON true or false.
  auto convert = [](bool b) { return Json(b); };
  co_return co_await run_job(std::move(job), "音轨查询任务执行失败", "Failed to query the audio track", convert);
}

// ------------------------------------------------------------------ audio

asio::awaitable<Answer> media_get_audio_duration(Call call) {
  Args args(call);
  MEDIA_ARG(std::string audio, args.required<std::string>("audioFile"));
  // The path check sits inside the job instead of in MEDIA_PATHS, because a refused path is not an
  // error for this command: it answers a duration of 0.0, and get_audio_duration is not called at
  // all.
  auto job = [audio] {
    const bool local = media::paths::ensure_local_path(audio).has_value();
    // The value is wrapped in MediaResult because run_job tests the job's result and reads its
    // error, which a bare double could not offer.
    return MediaResult<double>(local ? media::audio::get_audio_duration(audio) : 0.0);
  };
  auto convert = [](double d) { return media::types::to_json(media::types::MediaDuration{d}); };
  co_return co_await run_job(std::move(job), "音频时长查询任务执行失败", "Failed to query audio duration", convert);
}

asio::awaitable<Answer> media_extract_audio_track_to_wav(Call call) {
  Args args(call);
  MEDIA_ARG(std::string video, args.required<std::string>("videoFile"));
  MEDIA_ARG(std::string output, args.required<std::string>("outputAudio"));
  MEDIA_PATHS(PathCheck().in(video).out(output));
  auto job = [video, output] { return media::audio::extract_audio_track_to_wav(video, output); };
  // The operation yields a path, and the page receives its display form through path_json.
  auto convert = path_json;
  co_return co_await run_job(std::move(job), "音频剥离任务执行失败", "Failed to extract the audio track", convert);
}

asio::awaitable<Answer> media_change_audio_speed(Call call) {
  Args args(call);
  MEDIA_ARG(std::string input, args.required<std::string>("inputAudio"));
  MEDIA_ARG(std::string output, args.required<std::string>("outputAudio"));
  MEDIA_ARG(double factor, args.required<double>("speedFactor"));
  MEDIA_PATHS(PathCheck().in(input).out(output));
  // The factor is handed over exactly as received; no range is enforced at this level.
  auto job = [=] { return media::audio::change_audio_speed(input, output, factor); };
  auto convert = path_json;
  co_return co_await run_job(std::move(job), "音频倍速任务执行失败", "Failed to change audio speed", convert);
}

asio::awaitable<Answer> media_pad_audio_to_min_duration(Call call) {
  Args args(call);
  MEDIA_ARG(std::string audio, args.required<std::string>("audioFile"));
  MEDIA_ARG(auto output, args.optional<std::string>("outputAudio"));
  MEDIA_ARG(double min_duration, args.required<double>("minDuration"));
  MEDIA_ARG(auto fade, args.optional<std::uint64_t>("fadeOutDuration"));
  // Without outputAudio the input file itself is checked as the write target, so it must then pass
  // both the local-path rule and the output rule.
  MEDIA_PATHS(PathCheck().in(audio).out(output.value_or(audio)));
  // The operation still gets the absent output as nullopt rather than the fallback used for the
  // check. An omitted fade becomes 100. The fade comes before min_duration here, and since both
  // are numbers, swapping them would compile without complaint.
  auto job = [=] { return media::audio::pad_audio_to_min_duration(audio, opt_path(output), fade.value_or(100), min_duration); };
  auto convert = path_json;
  co_return co_await run_job(std::move(job), "音频补齐任务执行失败", "Failed to pad the audio duration", convert);
}

asio::awaitable<Answer> media_trim_audio_to_duration(Call call) {
  Args args(call);
  MEDIA_ARG(std::string audio, args.required<std::string>("audioFile"));
  MEDIA_ARG(auto output, args.optional<std::string>("outputAudio"));
  MEDIA_ARG(double max_duration, args.required<double>("maxDuration"));
  // As with padding, a call without outputAudio must name an input that may also be written.
  MEDIA_PATHS(PathCheck().in(audio).out(output.value_or(audio)));
  auto job = [=] { return media::audio::trim_audio_to_max_duration(audio, opt_path(output), max_duration); };
  auto convert = path_json;
  co_return co_await run_job(std::move(job), "音频截断任务执行失败", "Failed to trim the audio duration", convert);
}

// Runs directly on the caller's side with a borrowed Call, since it has no suspension point and
// needs only the name, not the file. A name that yields no duration answers null instead of an
// error.
Answer media_get_audio_duration_from_filename(const Call& call) {
  Args args(call);
  LUMETRA_TRY(std::string name, args.required<std::string>("audioFilename"));
  auto d = media::audio::get_audio_duration_from_filename(name);
  return d ? media::types::number_json(*d) : Json(nullptr);
}

// ------------------------------------------------------------------ images

asio::awaitable<Answer> media_merge_images_side_by_side(Call call) {
  Args args(call);
  MEDIA_ARG(std::string left, args.required<std::string>("leftImage"));
  MEDIA_ARG(std::string right, args.required<std::string>("rightImage"));
  MEDIA_ARG(std::string output, args.required<std::string>("outputImage"));
  MEDIA_PATHS(PathCheck().in(left).in(right).out(output));
  // The left image goes first; both are strings, so a swapped order would compile and mirror the
  // result.
  auto job = [=] { return media::image::merge_images_side_by_side(left, right, output); };
  auto convert = path_json;
  co_return co_await run_job_zh(std::move(job), "图片合并任务执行失败", convert);
}

asio::awaitable<Answer> media_merge_images_contact_sheet(Call call) {
  Args args(call);
  MEDIA_ARG(std::vector<std::string> images, args.required<std::vector<std::string>>("imageFiles"));
  MEDIA_ARG(std::string output, args.required<std::string>("outputImage"));
  // Each image in the list is checked, and the first refused one ends the command before the
  // output is looked at.
  MEDIA_PATHS(PathCheck().in(images).out(output));
  // The captured strings are turned into paths inside the job, in the order the caller listed
  // them, so the list order reaches the operation unchanged.
  auto job = [=] { return media::image::merge_images_contact_sheet(to_paths(images), output); };
  auto convert = path_json;
  co_return co_await run_job_zh(std::move(job), "道具参考板合成任务执行失败", convert);
}

// ------------------------------------------------------------------ subtitles (synchronous)

Answer media_split_subtitle_text(const Call& call) {
  Args args(call);
  LUMETRA_TRY(std::string text, args.required<std::string>("text"));
  LUMETRA_TRY(std::uint64_t max_chars, args.required<std::uint64_t>("maxChars"));
  Json out = Json::array();
  // The pieces are moved out of the returned list, which lives until the loop ends. No pieces
  // gives an empty array.
  for (auto& piece : media::subtitles::split_subtitle_text(text, max_chars)) out.push_back(std::move(piece));
  return out;
}

Answer media_generate_srt_entries(const Call& call) {
  Args args(call);
  LUMETRA_TRY(std::vector<std::string> segments, args.required<std::vector<std::string>>("segments"));
  LUMETRA_TRY(double total, args.required<double>("totalDuration"));
  LUMETRA_TRY(auto start, args.optional<std::uint32_t>("startIndex"));
  LUMETRA_TRY(auto offset, args.optional<double>("startOffset"));
  // Omitted values number the entries from 1 and start them at offset 0.0. The argument order
  // differs from the order of reading: the start index goes before the total duration, and both
  // are numbers, so a mix-up would compile.
  return media::types::to_json(
      media::subtitles::generate_srt_entries(segments, start.value_or(1), total, offset.value_or(0.0)));
}

// ------------------------------------------------------------------ video

asio::awaitable<Answer> media_concat_videos(Call call) {
  Args args(call);
  MEDIA_ARG(std::vector<std::string> videos, args.required<std::vector<std::string>>("videoFiles"));
  MEDIA_ARG(std::string output, args.required<std::string>("outputFile"));
  MEDIA_PATHS(PathCheck().in(videos).out(output));
  auto job = [=] { return media::video::concat_videos(to_paths(videos), output); };
  // This operation reports a bool, not a path, so the caller gets true or false and must already
  // know the output path it asked for.
  auto convert = [](bool b) { return Json(b); };
  co_return co_await run_job(std::move(job), "视频拼接任务执行失败", "Failed to concatenate videos", convert);
}

asio::awaitable<Answer> media_apply_video_label(Call call) {
  Args args(call);
  MEDIA_ARG(std::string input, args.required<std::string>("inputVideo"));
  MEDIA_ARG(std::string output, args.required<std::string>("outputVideo"));
  MEDIA_ARG(std::string text, args.required<std::string>("text"));
  MEDIA_ARG(std::uint32_t font_size, args.required<std::uint32_t>("fontSize"));
  MEDIA_PATHS(PathCheck().in(input).out(output));
  // Text and size pass through unchanged; the text is not a path, so it takes no part in the path
  // check.
  auto job = [=] { return media::video::apply_video_label(input, output, text, font_size); };
  auto convert = path_json;
  co_return co_await run_job(std::move(job), "视频标识合成任务执行失败", "Failed to apply the video label", convert);
}

asio::awaitable<Answer> media_extract_first_frame(Call call) {
  Args args(call);
  MEDIA_ARG(std::string video, args.required<std::string>("videoFile"));
  MEDIA_ARG(auto output, args.optional<std::string>("outputImage"));
  // When no output is named, the check covers the default path built from the video and this
  // suffix, while the job below gets nullopt. The suffix must therefore stay in step with the
  // default that extract_first_frame uses, or the check would cover a different file from the one
  // written.
  MEDIA_PATHS(PathCheck().in(video).out(output ? fs::path(*output) : media::video::default_frame_path(video, "_first_frame.jpg")));
  auto job = [=] { return media::video::extract_first_frame(video, opt_path(output)); };
  auto convert = path_json;
  co_return co_await run_job(std::move(job), "首帧提取任务执行失败", "Failed to extract the first frame", convert);
}

asio::awaitable<Answer> media_extract_last_frame(Call call) {
  Args args(call);
  MEDIA_ARG(std::string video, args.required<std::string>("videoFile"));
  MEDIA_ARG(auto output, args.optional<std::string>("outputImage"));
  // Follows the same rule as the first frame, with its own suffix: change it here only together
  // with the default in extract_last_frame.
  MEDIA_PATHS(PathCheck().in(video).out(output ? fs::path(*output) : media::video::default_frame_path(video, "_last_frame.jpg")));
  auto job = [=] { return media::video::extract_last_frame(video, opt_path(output)); };
  auto convert = path_json;
  co_return co_await run_job(std::move(job), "尾帧提取任务执行失败", "Failed to extract the last frame", convert);
}

asio::awaitable<Answer> media_pad_video_to_duration(Call call) {
  Args args(call);
  MEDIA_ARG(std::string video, args.required<std::string>("videoFile"));
  MEDIA_ARG(double target, args.required<double>("targetDuration"));
  MEDIA_ARG(double minimum, args.required<double>("minDuration"));
  // The caller cannot name an output. The sibling path made here is not given to the job; it
  // stands for a new file next to the video, so a video in a place that may not be written is
  // refused up front.
  MEDIA_PATHS(PathCheck().in(video).out(media::paths::sibling_uuid_path(video)));
  auto job = [=] { return media::video::pad_video_to_duration(video, target, minimum); };
  // No path is a valid outcome and becomes null, so callers must be ready for an answer without a
  // new file.
  auto convert = [](const std::optional<fs::path>& p) { return p ? path_json(*p) : Json(nullptr); };
  co_return co_await run_job(std::move(job), "视频补差任务执行失败", "Failed to pad the video duration", convert);
}

asio::awaitable<Answer> media_trim_video_by_audio_duration(Call call) {
  Args args(call);
  MEDIA_ARG(std::string video, args.required<std::string>("videoFile"));
  MEDIA_ARG(std::string audio, args.required<std::string>("audioFile"));
  // Both inputs are checked before the sibling path that stands for the output beside the video.
  MEDIA_PATHS(PathCheck().in(video).in(audio).out(media::paths::sibling_uuid_path(video)));
  auto job = [=] { return media::video::trim_video_by_audio_duration(video, audio); };
  auto convert = path_json;
  co_return co_await run_job(std::move(job), "视频裁剪任务执行失败", "Failed to trim the video", convert);
}

asio::awaitable<Answer> media_create_reference_video_from_image_and_audio(Call call) {
  Args args(call);
  MEDIA_ARG(std::string image, args.required<std::string>("imageFile"));
  MEDIA_ARG(std::string audio, args.required<std::string>("audioFile"));
  MEDIA_ARG(std::string output, args.required<std::string>("outputVideo"));
  MEDIA_ARG(auto max_seconds, args.optional<double>("maxDurationSeconds"));
  MEDIA_PATHS(PathCheck().in(image).in(audio).out(output));
  auto job = [=] {
        // Without maxDurationSeconds the limit passed on is 4.0; a given value replaces it
        // unchanged.
        return media::video::create_reference_video_from_image_and_audio(image, audio, output, max_seconds.value_or(4.0));
      };
  auto convert = path_json;
  co_return co_await run_job_zh(std::move(job), "本地参考视频合成任务执行失败", convert);
}

asio::awaitable<Answer> media_merge_video_with_subtitles(Call call) {
  Args args(call);
  MEDIA_ARG(std::string input, args.required<std::string>("inputVideo"));
  MEDIA_ARG(std::string srt, args.required<std::string>("srtFile"));
  MEDIA_ARG(std::string output, args.required<std::string>("outputVideo"));
  MEDIA_ARG(auto font_size, args.optional<std::uint32_t>("fontSize"));
  MEDIA_ARG(auto ratio, args.optional<double>("subtitleMaxWidthRatio"));
  MEDIA_PATHS(PathCheck().in(input).in(srt).out(output));
  // Font size and width ratio go on as optionals, so what an omitted value means is settled by the
  // operation and not here.
  auto job = [=] { return media::video::merge_video_with_subtitles(input, srt, output, font_size, ratio); };
  auto convert = path_json;
  co_return co_await run_job(std::move(job), "字幕合成任务执行失败", "Failed to merge video with subtitles", convert);
}

asio::awaitable<Answer> media_preprocess_video_for_concat(Call call) {
  Args args(call);
  MEDIA_ARG(std::string input, args.required<std::string>("inputVideo"));
  MEDIA_ARG(std::string output, args.required<std::string>("outputVideo"));
  // The options live in one struct that the job later copies whole. The macro lines below can
  // assign to its fields because the first macro argument may be an existing variable as well as a
  // declaration.
  media::video::PreprocessOptions o;
  MEDIA_ARG(auto srt, args.optional<std::string>("srtFile"));
  MEDIA_ARG(o.font_size, args.optional<std::uint32_t>("fontSize"));
  MEDIA_ARG(o.subtitle_max_width_ratio, args.optional<double>("subtitleMaxWidthRatio"));
  MEDIA_ARG(o.target_width, args.optional<std::uint32_t>("targetWidth"));
  MEDIA_ARG(o.target_height, args.optional<std::uint32_t>("targetHeight"));
  // The subtitle path is kept as a string first, since PathCheck takes the optional string, and is
  // converted for the options here. Without srtFile the field is nullopt and the check skips it.
  o.srt = opt_path(srt);
  MEDIA_PATHS(PathCheck().in(input).in(srt).out(output));
  auto job = [=] { return media::video::preprocess_video_for_concat(input, output, o); };
  auto convert = path_json;
  co_return co_await run_job(std::move(job), "视频预处理任务执行失败", "Failed to preprocess the video", convert);
}

asio::awaitable<Answer> media_preprocess_video_segments(Call call) {
  Args args(call);
  MEDIA_ARG(std::string input, args.required<std::string>("inputVideo"));
  MEDIA_ARG(std::string folder, args.required<std::string>("outputDir"));
  MEDIA_ARG(std::string stem, args.required<std::string>("outputFileStem"));
  MEDIA_ARG(std::uint32_t seconds, args.required<std::uint32_t>("segmentSeconds"));
  MEDIA_ARG(auto min_seconds, args.optional<std::uint32_t>("minSegmentSeconds"));
  MEDIA_ARG(auto width, args.optional<std::uint32_t>("targetWidth"));
  MEDIA_ARG(auto height, args.optional<std::uint32_t>("targetHeight"));
  // The job names the segment files itself from folder and stem, so one representative name is
  // checked for all of them: folder "/v" with stem "clip" gives "/v/clip_001.mp4".
  MEDIA_PATHS(PathCheck().in(input).out(fs::path(folder) / (stem + "_001.mp4")));
  // The last three arguments are optionals of the same type, so their order matters and the
  // compiler cannot catch a swap.
  auto job = [=] { return media::video::preprocess_video_segments(input, folder, stem, seconds, min_seconds, width, height); };
  auto convert = paths_json;
  co_return co_await run_job(std::move(job), "视频预处理切片任务执行失败", "Failed to preprocess video segments", convert);
}

#undef MEDIA_ARG
#undef MEDIA_PATHS

}  // namespace

// The strings are the names that callers use, so renaming a C++ function is harmless but changing
// a string breaks its callers. A new handler stays unreachable until it is added here.
void register_media_commands(CommandTable& table) {
  table.add_async("media_get_tool_paths", media_get_tool_paths);
  table.add_async("media_get_video_dimensions", media_get_video_dimensions);
  table.add_async("media_get_video_metadata", media_get_video_metadata);
  table.add_async("media_get_duration", media_get_duration);
  table.add_async("media_get_file_modified_time_ms", media_get_file_modified_time_ms);
  table.add_async("media_has_audio_stream", media_has_audio_stream);
  table.add_async("media_get_audio_duration", media_get_audio_duration);
  table.add_async("media_extract_audio_track_to_wav", media_extract_audio_track_to_wav);
  table.add_async("media_change_audio_speed", media_change_audio_speed);
  table.add_async("media_pad_audio_to_min_duration", media_pad_audio_to_min_duration);
  table.add_async("media_trim_audio_to_duration", media_trim_audio_to_duration);
  table.add_async("media_merge_images_side_by_side", media_merge_images_side_by_side);
  table.add_async("media_merge_images_contact_sheet", media_merge_images_contact_sheet);
  table.add_async("media_concat_videos", media_concat_videos);
  table.add_async("media_apply_video_label", media_apply_video_label);
  table.add_async("media_extract_first_frame", media_extract_first_frame);
  table.add_async("media_extract_last_frame", media_extract_last_frame);
  table.add_async("media_pad_video_to_duration", media_pad_video_to_duration);
  table.add_async("media_trim_video_by_audio_duration", media_trim_video_by_audio_duration);
  table.add_async("media_create_reference_video_from_image_and_audio", media_create_reference_video_from_image_and_audio);
  table.add_async("media_merge_video_with_subtitles", media_merge_video_with_subtitles);
  table.add_async("media_preprocess_video_for_concat", media_preprocess_video_for_concat);
  table.add_async("media_preprocess_video_segments", media_preprocess_video_segments);
  // These three take the Call by reference and return an Answer without awaiting, so they belong
  // in the synchronous table. Anything that touches files or starts ffmpeg should be a coroutine
  // with a job instead.
  table.add_sync("media_get_audio_duration_from_filename", media_get_audio_duration_from_filename);
  table.add_sync("media_split_subtitle_text", media_split_subtitle_text);
  table.add_sync("media_generate_srt_entries", media_generate_srt_entries);
}

}  // namespace lumetra::commands
