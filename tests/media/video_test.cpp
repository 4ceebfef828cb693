/*
 * Checks the video and subtitle code on two levels: pure functions that build filter texts, sizes,
 * cut times and SRT text are compared with exact strings, and commands are run by name with JSON
 * arguments through a test environment. The command tests make small clips, tones and images, call
 * invoke, and then measure the written file with ffprobe or by decoding a frame. Durations and
 * pixels are compared with a tolerance because the media has been encoded, while error texts are
 * compared almost everywhere word for word. Each test works in its own environment or home folder,
 * but the font and tool folder variables belong to the whole process, so tests that set them also
 * unset them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "media/subtitles.h"
#include "media/video.h"
#include "media_fixtures.h"

namespace lumetra::media {
namespace {

namespace fs = std::filesystem;
using testing::ffmpeg;
using testing::ffprobe_json;
using testing::make_clip;
using testing::make_image;
using testing::make_tone;
using testing::MediaEnv;
using testing::write_script;

const std::string kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// ffprobe writes the duration as a JSON string, not a number, hence the get<std::string> before
// the conversion.
double duration_of(const fs::path& f) { return std::stod(ffprobe_json(f)["format"]["duration"].get<std::string>()); }
// Takes the first stream whose codec_type is video, so an audio stream listed earlier does no
// harm. Without a video stream the answer is a null Json.
Json video_stream(const fs::path& f) {
  const Json answer = ffprobe_json(f);
  for (const auto& s : answer["streams"]) {
    if (s["codec_type"] == "video") return s;
  }
  return Json();
}
// A command answers in JSON, so a path arrives in quotes with its escapes and has to be parsed
// before use. The parse result is dereferenced unchecked: assert exit_code 0 before calling this.
std::string answered_path(const lumetra::testing::InvokeResult& r) { return util::parse(r.out)->get<std::string>(); }

TEST(MediaVideo, FilterTexts) {
  // Without a font the fontfile option is left out altogether. With one, as in the next check, it
  // comes last and is quoted because the path holds a space.
  EXPECT_EQ(video::build_label_filter_with_font("Ep 1 Pilot", 24, std::nullopt),
            "drawtext=text='Ep 1 Pilot':fontsize=24:fontcolor=white:x=10:y=10:shadowcolor=black:shadowx=1:shadowy=1");
  EXPECT_EQ(video::build_label_filter_with_font("第一集", 30, fs::path("/fonts/Noto Sans.ttc")),
            "drawtext=text='第一集':fontsize=30:fontcolor=white:x=10:y=10:shadowcolor=black:shadowx=1:shadowy=1:"
            "fontfile='/fonts/Noto Sans.ttc'");
  // Quotes, colons and per cent signs are escaped for the option parser and the graph parser.
  EXPECT_EQ(video::quote_filter_value("Tom's"), R"(\'Tom\'\\\'\'s\')");
  // Two rounds of escaping give this text. The first wraps the value in quotes and writes the
  // apostrophe as '\'' ; the second puts a backslash before each quote and backslash of that
  // result. The colon gets no backslash of its own, since the inner quotes already cover it.
  EXPECT_EQ(video::quote_filter_value("/fonts/it's:x.ttf"), R"(\'/fonts/it\'\\\'\'s:x.ttf\')");
  // The per cent sign takes a backslash against drawtext's own text expansion, and the second
  // round doubles that backslash. rfind with position 0 only matches at the start, so this is a
  // prefix test.
  EXPECT_EQ(video::build_label_filter_with_font("100%", 20, std::nullopt).rfind(R"(drawtext=text=\'100\\%\':fontsize=20:)", 0), 0u);

  using video::Size;
  // The side margins share what the text width ratio leaves over: 720 * (1 - 0.9) / 2 = 36 here,
  // and 1920 * 0.1 / 2 = 96 for the wide frame below. With no font size given, the tall frame gets
  // 22, a thinner outline and a bottom margin.
  EXPECT_EQ(video::build_subtitle_style(Size{720, 1280}, std::nullopt, 0.9),
            "FontSize=22,PrimaryColour=&HFFFFFF,OutlineColour=&H4D000000,Outline=1,Alignment=2,WrapStyle=0,MarginL=36,"
            "MarginR=36,MarginV=60");
  EXPECT_EQ(video::build_subtitle_style(Size{1920, 1080}, 30, 0.9),
            "FontSize=30,PrimaryColour=&HFFFFFF,OutlineColour=&H000000,Outline=2,Alignment=2,WrapStyle=0,MarginL=96,"
            "MarginR=96");
  // Only a ratio strictly between 0 and 1 leaves room for margins. The other values, and no ratio,
  // must drop the margin fields instead of writing zero or negative ones.
  for (std::optional<double> ratio : {std::optional<double>(1.0), std::optional<double>(1.5), std::optional<double>(0.0),
                                      std::optional<double>(-0.2), std::optional<double>()}) {
    EXPECT_EQ(video::build_subtitle_style(Size{1920, 1080}, 30, ratio).find("Margin"), std::string::npos);
  }
  // The ratio is in range, but 720 * 0.001 / 2 is 0.36, which comes to no whole pixel, so the side
  // margins are omitted. The search is for MarginL because a tall frame may still carry MarginV.
  EXPECT_EQ(video::build_subtitle_style(Size{720, 1280}, 22, 0.999).find("MarginL"), std::string::npos);
  // With no frame size known, the style falls back to font size 24, the thicker outline and no
  // margins.
  EXPECT_EQ(video::build_subtitles_filter("/p/subs/a.srt", std::nullopt, std::nullopt, std::nullopt),
            "subtitles=filename='/p/subs/a.srt':force_style='FontSize=24,PrimaryColour=&HFFFFFF,OutlineColour=&H000000,"
            "Outline=2,Alignment=2,WrapStyle=0'");

  // The picture is shrunk or enlarged to fit inside the target with its proportions kept, then
  // centred on a canvas of exactly that size. Square pixels and 25 frames per second give the
  // clips to be joined the same shape and rate.
  EXPECT_EQ(video::build_video_standardize_filter(1078, 1918),
            "scale=1078:1918:force_original_aspect_ratio=decrease,pad=1078:1918:(ow-iw)/2:(oh-ih)/2,setsar=1,fps=25");
  // A given side wins over the probed one, and a side found in neither place comes from 1280x720.
  // Each side is then rounded down to an even number, as 4:2:0 video needs, but not below 2: 1281
  // gives 1280, 719 gives 718, and 1x3 gives 2x2. With nothing probed and nothing given there is
  // no target at all.
  struct Target {
    std::optional<Size> probed;
    std::optional<std::uint32_t> w, h;
    std::optional<Size> result;
  } targets[] = {{Size{1079, 1919}, {}, {}, Size{1078, 1918}},
                 {{}, 1920, {}, Size{1920, 720}},
                 {{}, {}, 1081, Size{1280, 1080}},
                 {{}, {}, {}, std::nullopt},
                 {Size{1, 3}, {}, {}, Size{2, 2}},
                 {Size{640, 360}, 1281, 719, Size{1280, 718}}};
  for (const auto& t : targets) EXPECT_EQ(video::effective_target_dimensions(t.probed, t.w, t.h), t.result);
}

TEST(MediaVideo, SegmentBoundaries) {
  // The numbers are the longest segment, the shortest segment and the clip's duration. Cuts fall
  // on multiples of the longest, and if the rest would be too short the last cut moves back to
  // duration minus shortest. For 10, 6, 25 the cuts 10 and 20 would leave 5 seconds, so 20 becomes
  // 25 - 6 = 19. For 300, 60, 620.25 the cut at 600 would leave 20.25, so it becomes 560.25.
  struct Case {
    std::uint32_t s, m;
    double duration;
    const char* times;
  } cases[] = {{10, 6, 25, "10,19"}, {10, 3, 10.5, "7.5"}, {10, 5, 30, "10,20"}, {10, 5, 8, ""}, {10, 5, 10, ""},
               {10, 5, std::nan(""), ""}, {300, 60, 620.25, "300,560.25"}};
  for (const auto& c : cases) {
    auto t = video::build_protected_video_segment_boundaries(c.s, c.m, c.duration);
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(video::format_segment_times(*t), c.times) << c.duration;
  }
  // The duration of 5 is shorter than the segments of 10 in the next two checks, yet they still
  // fail: the arguments are judged before a short clip is let through uncut.
  EXPECT_EQ(video::build_protected_video_segment_boundaries(0, 1, 5).error(), "切片时长必须大于 0 秒");
  EXPECT_EQ(video::build_protected_video_segment_boundaries(10, 0, 5).error(), "最小切片时长必须大于 0 秒");
  EXPECT_EQ(video::build_protected_video_segment_boundaries(10, 10, 5).error(), "最小切片时长必须小于最大切片时长");
  // A time that rounds to nothing is written as a bare 0, without a decimal point or an exponent.
  EXPECT_EQ(video::format_segment_time(0.0004), "0");
  // The suffix takes the place of the extension, and is simply appended when there is none. The
  // folder stays that of the video.
  EXPECT_EQ(video::default_frame_path("/v/clip.mp4", "_last_frame.jpg"), fs::path("/v/clip_last_frame.jpg"));
  EXPECT_EQ(video::default_frame_path("/v/noext", "_last_frame.jpg"), fs::path("/v/noext_last_frame.jpg"));
}

TEST(MediaVideo, LabelFontSearch) {
  const lumetra::testing::TestHome home;
  const fs::path a = home.path() / "a", b = home.path() / "b", c = home.path() / "c";
  // Folder a shows that a preferred name beats alphabetical order, as wqy-microhei.ttc is taken
  // before Arial.ttf. Folder b shows that the extension is matched in either case and that names
  // decide otherwise, so A.TTF comes before b.otf. Folder c holds no font file.
  for (const auto& [dir, name] : std::vector<std::pair<fs::path, std::string>>{
           {a, "Arial.ttf"}, {a, "wqy-microhei.ttc"}, {b, "b.otf"}, {b, "A.TTF"}, {b, "readme.txt"}, {c, "readme.txt"}}) {
    lumetra::testing::write_file(dir / name, "font");
  }
  EXPECT_EQ(video::pick_font_in_folder(a), a / "wqy-microhei.ttc");
  EXPECT_EQ(video::pick_font_in_folder(b), b / "A.TTF");
  EXPECT_EQ(video::pick_font_in_folder(c), std::nullopt);
  EXPECT_EQ(video::pick_font_in_folder(home.path() / "none"), std::nullopt);

  // The spaces around the path must be trimmed, or no such file would be found.
  setenv("LUMETRA_VIDEO_LABEL_FONT", (" " + (b / "b.otf").string() + " ").c_str(), 1);
  EXPECT_EQ(video::find_label_font(), b / "b.otf");
  setenv("LUMETRA_VIDEO_LABEL_FONT", a.c_str(), 1);  // a folder is passed over
  const auto fallback = video::find_label_font();
  // Cleared before the assertion below, because a failing ASSERT returns from the test at once and
  // would leave the variable set for later tests.
  unsetenv("LUMETRA_VIDEO_LABEL_FONT");
  ASSERT_TRUE(fallback);
  // A folder in the variable must give the same font as no variable at all. Both searches look at
  // the machine's own fonts, so the test needs at least one font installed that the search can
  // find.
  EXPECT_EQ(fallback, video::find_label_font());
}

TEST(MediaVideo, ConcatThroughInvoke) {
  const MediaEnv env;
  // The apostrophe in the name would end a quoted entry in ffmpeg's concat list early if it were
  // not escaped.
  const fs::path a = make_clip(env.dir() / "clips" / "it's.mp4", 160, 90, 1.0);
  const fs::path b = make_clip(env.dir() / "clips" / "b.mp4", 160, 90, 1.0);
  const fs::path out = env.dir() / "merged" / "EP01.mp4";
  auto r = env.invoke("media_concat_videos", Json{{"videoFiles", {a.string(), b.string()}}, {"outputFile", out.string()}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "true");
  EXPECT_NEAR(duration_of(out), 2.0, 0.1);
  EXPECT_TRUE(fs::is_empty(env.tmp()));  // the list is never in the system's temporary folder
  // The directory test has to come first, since is_empty throws on a path that does not exist.
  const fs::path ours = env.dir().parent_path().parent_path() / ".config" / "Lumetra" / "temp";
  EXPECT_TRUE(fs::is_directory(ours) && fs::is_empty(ours));  // ours, and not left behind

  // List entries hold resolved paths: the link reached through ".." must come out as b.mp4 itself.
  // An apostrophe closes the quote, is written as \' and opens the quote again. The expected text
  // uses env.dir() as it stands, so that folder must not itself lie behind a link.
  fs::create_symlink(b, env.dir() / "link.mp4");
  EXPECT_EQ(video::build_concat_list({a, env.dir() / "clips" / ".." / "link.mp4"}),
            "file '" + (env.dir() / "clips").string() + "/it'\\''s.mp4'\nfile '" + b.string() + "'\n");
  auto empty = env.invoke("media_concat_videos", Json{{"videoFiles", Json::array()}, {"outputFile", out.string()}});
  EXPECT_EQ(empty.err, "视频列表不能为空");
  auto onto_input = env.invoke("media_concat_videos", Json{{"videoFiles", {a.string(), b.string()}}, {"outputFile", b.string()}});
  EXPECT_EQ(onto_input.err, "输出文件不能与输入文件相同: " + b.string());
  // Two clips of one second merged onto b.mp4 would have made it two seconds long, so the
  // unchanged duration shows that the refusal came before any writing.
  EXPECT_NEAR(duration_of(b), 1.0, 0.1);
  auto missing = env.invoke("media_concat_videos", Json{{"videoFiles", {a.string(), "/nope.mp4"}}, {"outputFile", out.string()}});
  EXPECT_EQ(missing.err, "输入视频文件不存在: /nope.mp4");
  EXPECT_TRUE(fs::is_empty(env.tmp()));
}

// Each label is compared with the same text drawn from a file with expansion off.
TEST(MediaVideo, LabelsRenderAsWritten) {
  const MediaEnv env;
  const fs::path clip = make_clip(env.dir() / "clip.mp4", 320, 180, 0.2);
  // The frame without a label is the control for the second comparison in the loop.
  const std::string plain = testing::decode_frame_rgb(clip);
  int n = 0;
  // Each text holds characters with a meaning somewhere on the way to drawtext: the colon parts
  // options, the apostrophe ends a quote, the per cent sign starts an expansion, and brackets,
  // commas and semicolons belong to the filter graph. The Chinese text needs a font with those
  // glyphs.
  for (const std::string text : {"Ep 1: Pilot", "Tom's", "100%", "a\\b [x], y; z", "第一集"}) {
    const fs::path out = env.dir() / ("label" + std::to_string(n) + ".mp4");
    // The label is sent with spaces around it, while the reference is drawn from the bare text, so
    // the two only match if the command trims.
    auto r = env.invoke("media_apply_video_label",
                        Json{{"inputVideo", clip.string()}, {"outputVideo", out.string()}, {"text", "  " + text + " "},
                             {"fontSize", 28}},
                        {{"LUMETRA_VIDEO_LABEL_FONT", text == "第一集" ? std::string() : kFont}});
    ASSERT_EQ(r.exit_code, 0) << text << ": " << r.err;
    // The reference must be drawn with the font the command used, or the frames would differ for
    // that reason alone. For the Chinese text that is the font the search finds, which must exist,
    // as the result is dereferenced.
    const std::string font = text == "第一集" ? video::find_label_font()->string() : kFont;
    const fs::path text_file = env.dir() / ("t" + std::to_string(n) + ".txt");
    lumetra::testing::write_file(text_file, text);
    const fs::path ref = env.dir() / ("ref" + std::to_string(n) + ".mp4");
    // Reading the text from a file keeps it out of the filter string, so no escaping takes part in
    // the reference. The two paths are put in unquoted and must therefore hold no filter syntax.
    ffmpeg({"-i", clip.string(), "-vf",
            "drawtext=textfile=" + text_file.string() + ":expansion=none:fontsize=28:fontcolor=white:x=10:y=10:"
            "shadowcolor=black:shadowx=1:shadowy=1:fontfile=" + font,
            "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", ref.string()});
    const std::string got = testing::decode_frame_rgb(out);
    // Both limits are needed. A small distance from the reference shows the right text in the
    // right place, and a clear distance from the plain frame shows that something was drawn, which
    // two equally empty frames would not.
    EXPECT_LT(testing::mean_abs_diff(got, testing::decode_frame_rgb(ref)), 0.05) << text;
    EXPECT_GT(testing::mean_abs_diff(got, plain), 0.2) << text;
    ++n;
  }
  auto blank = env.invoke("media_apply_video_label",
                          Json{{"inputVideo", clip.string()}, {"outputVideo", (env.dir() / "x.mp4").string()},
                               {"text", "   "}, {"fontSize", 20}});
  EXPECT_EQ(blank.err, "标识文本不能为空");
  auto same = env.invoke("media_apply_video_label",
                         Json{{"inputVideo", clip.string()}, {"outputVideo", clip.string()}, {"text", "x"}, {"fontSize", 20}});
  EXPECT_EQ(same.err, "输出文件不能与输入文件相同: " + clip.string());
}

TEST(MediaVideo, FramesPaddingTrimmingAndReference) {
  const MediaEnv env;
  const fs::path clip = make_clip(env.dir() / "v" / "clip.mp4", 160, 90, 1.5);
  // A null outputImage puts the picture beside the clip, with the suffix in place of the
  // extension.
  auto first = env.invoke("media_extract_first_frame", Json{{"videoFile", clip.string()}, {"outputImage", nullptr}});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(answered_path(first), (env.dir() / "v" / "clip_first_frame.jpg").string());
  // ffprobe reports a JPEG picture as a video stream with the codec mjpeg, so this checks the real
  // content and not just the file name.
  EXPECT_EQ(video_stream(answered_path(first))["codec_name"], "mjpeg");
  const fs::path last_out = env.dir() / "frames" / "last.png";
  auto last = env.invoke("media_extract_last_frame", Json{{"videoFile", clip.string()}, {"outputImage", last_out.string()}});
  ASSERT_EQ(last.exit_code, 0) << last.err;
  EXPECT_EQ(video_stream(last_out)["width"], 160);
  auto onto = env.invoke("media_extract_first_frame", Json{{"videoFile", clip.string()}, {"outputImage", clip.string()}});
  EXPECT_EQ(onto.err, "输出文件不能与输入文件相同: " + clip.string());

  // The bytes are kept so that padding and trimming can be shown to write a new file and leave the
  // source alone.
  const auto original = lumetra::testing::read_file(clip);
  // The clip lasts 1.5 seconds, less than the minimum of 2, so it is extended to the target of
  // 2.1.
  auto pad = env.invoke("media_pad_video_to_duration", Json{{"videoFile", clip.string()}, {"targetDuration", 2.1}, {"minDuration", 2}});
  ASSERT_EQ(pad.exit_code, 0) << pad.err;
  const fs::path padded = answered_path(pad);
  EXPECT_EQ(padded.parent_path(), clip.parent_path());
  EXPECT_EQ(padded.extension(), ".mp4");
  EXPECT_NEAR(duration_of(padded), 2.1, 0.15);
  EXPECT_EQ(lumetra::testing::read_file(clip), original);
  // With a minimum of 1 the clip is long enough already. The command then answers null instead of
  // a path, and callers go on with the original file.
  EXPECT_EQ(env.invoke("media_pad_video_to_duration", Json{{"videoFile", clip.string()}, {"targetDuration", 2}, {"minDuration", 1}}).out,
            "null");
  EXPECT_EQ(env.invoke("media_pad_video_to_duration", Json{{"videoFile", clip.string()}, {"targetDuration", 2}, {"minDuration", 0}}).err,
            "目标时长和最小时长必须大于 0");

  const fs::path tone = make_tone(env.dir() / "voice.wav", 1.0);
  auto trim = env.invoke("media_trim_video_by_audio_duration", Json{{"videoFile", clip.string()}, {"audioFile", tone.string()}});
  ASSERT_EQ(trim.exit_code, 0) << trim.err;
  // The clip of 1.5 seconds is cut to the tone's 1.0.
  EXPECT_NEAR(duration_of(answered_path(trim)), 1.0, 0.1);
  EXPECT_EQ(lumetra::testing::read_file(clip), original);

  const fs::path image = make_image(env.dir() / "face.png", 300, 400);
  const fs::path voice = make_tone(env.dir() / "long.wav", 5.0);
  // The capital extension must pass the .mp4 check, and the old file already at that path must be
  // replaced.
  const fs::path ref = env.dir() / "ref" / "ref.MP4";
  lumetra::testing::write_file(ref, "old");
  auto made = env.invoke("media_create_reference_video_from_image_and_audio",
                         Json{{"imageFile", image.string()}, {"audioFile", voice.string()}, {"outputVideo", ref.string()}});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  // The tone lasts 5 seconds but the video stops at 4, the limit that applies when
  // maxDurationSeconds is not given.
  EXPECT_NEAR(duration_of(ref), 4.0, 0.15);
  EXPECT_EQ(video_stream(ref)["width"], 1280);
  // One entry in the folder means that no working file was left beside the finished video.
  EXPECT_EQ(std::distance(fs::directory_iterator(ref.parent_path()), fs::directory_iterator()), 1);
  EXPECT_EQ(env.invoke("media_create_reference_video_from_image_and_audio",
                       Json{{"imageFile", image.string()}, {"audioFile", voice.string()},
                            {"outputVideo", (env.dir() / "ref.mov").string()}}).err,
            "本地合成参考视频必须使用 .mp4 扩展名");
  EXPECT_EQ(env.invoke("media_create_reference_video_from_image_and_audio",
                       Json{{"imageFile", image.string()}, {"audioFile", voice.string()}, {"outputVideo", ref.string()},
                            {"maxDurationSeconds", 0}}).err,
            "参考视频最大时长必须大于 0");
  // A PNG given as the voice exists as a file but has no usable duration, so it gets an error of
  // its own.
  EXPECT_EQ(env.invoke("media_create_reference_video_from_image_and_audio",
                       Json{{"imageFile", image.string()}, {"audioFile", image.string()}, {"outputVideo", ref.string()}}).err,
            "音色文件时长无效，无法合成参考视频");
}

TEST(MediaVideo, PreprocessAndSubtitlesThroughInvoke) {
  const MediaEnv env;
  const fs::path odd = env.dir() / "odd.mp4";
  // libx264 refuses odd sizes in yuv420p, so this source has to be made in yuv444p. It has no
  // sound and runs at 30 frames per second, which leaves size, rate, pixel format and audio all to
  // be changed by the command.
  ffmpeg({"-f", "lavfi", "-i", "testsrc=size=1079x1919:rate=30", "-t", "0.5", "-c:v", "libx264", "-pix_fmt", "yuv444p",
          odd.string()});
  const fs::path out = env.dir() / "pre" / "odd.mp4";
  auto r = env.invoke("media_preprocess_video_for_concat",
                      Json{{"inputVideo", odd.string()}, {"outputVideo", out.string()}, {"srtFile", nullptr},
                           {"targetWidth", nullptr}, {"targetHeight", nullptr}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Json v = video_stream(out);
  // With both target sides null the probed size counts, rounded down to even: 1079x1919 becomes
  // 1078x1918.
  EXPECT_EQ(v["width"], 1078);
  EXPECT_EQ(v["height"], 1918);
  EXPECT_EQ(v["avg_frame_rate"], "25/1");
  EXPECT_EQ(v["pix_fmt"], "yuv420p");
  const Json probe = ffprobe_json(out);
  bool stereo_audio = false;
  for (const auto& s : probe["streams"]) stereo_audio |= s["codec_type"] == "audio" && s["channels"] == 2;
  EXPECT_TRUE(stereo_audio);  // a silent track was added

  // Subtitles from a folder whose name holds an apostrophe and a colon.
  const fs::path clip = make_clip(env.dir() / "clip.mp4", 320, 180, 1.0);
  const fs::path srt = env.dir() / "Tom's: project" / "subs" / "a.srt";
  lumetra::testing::write_file(srt, "1\n00:00:00,000 --> 00:00:01,000\nHELLO WORLD\n\n");
  const fs::path burned = env.dir() / "Tom's: project" / "burned.mp4";
  auto sub = env.invoke("media_merge_video_with_subtitles",
                        Json{{"inputVideo", clip.string()}, {"srtFile", srt.string()}, {"outputVideo", burned.string()},
                             {"fontSize", 30}});
  ASSERT_EQ(sub.exit_code, 0) << sub.err;
  // The same clip goes through the preprocessing without subtitles, so that the comparison
  // measures the drawn text and not the effect of encoding again. The frame at 0.5 seconds lies
  // inside the only cue, which runs from 0 to 1.
  const fs::path bare = env.dir() / "bare.mp4";
  ASSERT_EQ(env.invoke("media_preprocess_video_for_concat", Json{{"inputVideo", clip.string()}, {"outputVideo", bare.string()}}).exit_code, 0);
  EXPECT_GT(testing::mean_abs_diff(testing::decode_frame_rgb(burned, 0.5), testing::decode_frame_rgb(bare, 0.5)), 0.2);

  auto same = env.invoke("media_preprocess_video_for_concat", Json{{"inputVideo", clip.string()}, {"outputVideo", clip.string()}});
  EXPECT_EQ(same.err, "输出文件不能与输入文件相同: " + clip.string());
  auto no_srt = env.invoke("media_merge_video_with_subtitles",
                           Json{{"inputVideo", clip.string()}, {"srtFile", (env.dir() / "none.srt").string()},
                                {"outputVideo", burned.string()}});
  EXPECT_EQ(no_srt.err, "字幕文件不存在: " + (env.dir() / "none.srt").string());
}

// The preprocessing probes the clip's size only when a side is missing: the merge gives both and
// would otherwise pay one tool run per clip for an answer it never uses.
TEST(MediaVideo, PreprocessProbesTheSizeOnlyWhenASideIsMissing) {
  const lumetra::testing::TestHome home;
  const fs::path tools = home.path() / "tools";
  const fs::path calls = home.path() / "calls.txt";
  write_script(tools / "ffprobe",
               "if [ \"$1\" = -version ]; then exit 0; fi\n"
               "case \"$*\" in *stream=index*) echo probe-audio >> '" + calls.string() + "'; echo 1 ;;\n"
               "*) echo probe-size >> '" + calls.string() + "'; echo '{\"streams\":[{\"width\":640,\"height\":360}]}' ;; esac\n");
  write_script(tools / "ffmpeg", "exit 0\n");
  const fs::path input = home.path() / "in.mp4";
  // The content does not matter, as the scripts do not read it; the file only gives the input path
  // something to point at.
  lumetra::testing::write_file(input, "x");
  setenv("LUMETRA_FFMPEG_DIR", tools.c_str(), 1);
  struct Case {
    std::optional<std::uint32_t> w, h;
    std::string probes, filter;
  } cases[] = {
      {720, 1280, "probe-audio\n", video::build_video_standardize_filter(720, 1280)},
      {720, std::nullopt, "probe-size\nprobe-audio\n", video::build_video_standardize_filter(720, 360)},
      {std::nullopt, std::nullopt, "probe-size\nprobe-audio\n", video::build_video_standardize_filter(640, 360)},
  };
  for (const auto& c : cases) {
    // The scripts append to the log, so it is removed to let each case count its own calls. If
    // nothing was logged the stream below fails to open and reads as empty text.
    fs::remove(calls);
    video::PreprocessOptions o;
    o.target_width = c.w;
    o.target_height = c.h;
    auto args = video::build_video_preprocess_args(input, home.path() / "out.mp4", o);
    ASSERT_TRUE(args) << args.error();
    std::ifstream in(calls);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.probes) << c.filter;
    // The filter is the argument right after -vf. In the second case it must combine the given
    // width 720 with the probed height 360.
    auto vf = std::find(args->begin(), args->end(), "-vf");
    ASSERT_NE(vf, args->end());
    EXPECT_EQ(*(vf + 1), c.filter);
  }
  unsetenv("LUMETRA_FFMPEG_DIR");
}

TEST(MediaVideo, SegmentsThroughInvoke) {
  const MediaEnv env;
  const fs::path folder = env.dir() / "redraw";
  const fs::path source = make_clip(folder / "ep_part_source.mp4", 64, 36, 25.0);
  // Leftovers of an earlier run. Only the first matches the prefix and an mp4 extension in either
  // case, so only that one is to be deleted; the prefix itself is case-sensitive, and .mov files
  // are not touched.
  for (const char* name : {"ep_part007.MP4", "EP_part001.mp4", "ep_part001.mov"}) lumetra::testing::write_file(folder / name, "old");
  auto r = env.invoke("media_preprocess_video_segments",
                      Json{{"inputVideo", source.string()}, {"outputDir", folder.string()}, {"outputFileStem", " ep "},
                           {"segmentSeconds", 10}, {"minSegmentSeconds", 6}, {"targetWidth", nullptr}, {"targetHeight", nullptr}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Json parts = *util::parse(r.out);
  ASSERT_EQ(parts.size(), 3u) << r.out;
  // 25 seconds in segments of 10 with a minimum of 6 are cut at 10 and 19, which leaves 10, 9 and
  // 6.
  const double expected[] = {10, 9, 6};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(parts[i], (folder / ("ep_part00" + std::to_string(i + 1) + ".mp4")).string());
    EXPECT_NEAR(duration_of(parts[i].get<std::string>()), expected[i], 0.15);
  }
  EXPECT_TRUE(fs::exists(source));  // carries the prefix, yet is the input: kept and not answered
  EXPECT_FALSE(fs::exists(folder / "ep_part007.MP4"));
  EXPECT_TRUE(fs::exists(folder / "EP_part001.mp4"));
  EXPECT_TRUE(fs::exists(folder / "ep_part001.mov"));

  // A folder name longer than the system allows answers the creation error, not an exception text.
  const std::string too_long = (env.dir() / std::string(100 * 1024, 'd')).string();
  auto long_dir = env.invoke("media_preprocess_video_segments",
                             Json{{"inputVideo", source.string()}, {"outputDir", too_long}, {"outputFileStem", "ep"},
                                  {"segmentSeconds", 10}, {"minSegmentSeconds", 6}});
  EXPECT_EQ(long_dir.exit_code, 1);
  EXPECT_TRUE(long_dir.err.starts_with("创建输出目录失败: ")) << long_dir.err.substr(0, 200);

  // An input the muxer would overwrite is refused before anything is deleted.
  const auto before = lumetra::testing::read_file(parts[1].get<std::string>());
  // The input is the first file this very run would write, as the stem ep gives ep_part001.mp4
  // again.
  auto own = env.invoke("media_preprocess_video_segments",
                        Json{{"inputVideo", parts[0]}, {"outputDir", folder.string()}, {"outputFileStem", "ep"},
                             {"segmentSeconds", 4}});
  EXPECT_EQ(own.err, "输出文件不能与输入文件相同: " + parts[0].get<std::string>());
  // The second segment would have gone with the clearing of old segments, so its unchanged bytes
  // show that the check comes first.
  EXPECT_EQ(lumetra::testing::read_file(parts[1].get<std::string>()), before);

  auto zero = env.invoke("media_preprocess_video_segments",
                         Json{{"inputVideo", source.string()}, {"outputDir", (env.dir() / "new").string()},
                              {"outputFileStem", "ep"}, {"segmentSeconds", 0}});
  EXPECT_EQ(zero.err, "切片时长必须大于 0 秒");
  // The numbers are checked before the output folder is made, so a refused call leaves nothing
  // behind.
  EXPECT_FALSE(fs::exists(env.dir() / "new"));
  auto stem = env.invoke("media_preprocess_video_segments",
                         Json{{"inputVideo", source.string()}, {"outputDir", folder.string()}, {"outputFileStem", "  "},
                              {"segmentSeconds", 10}});
  EXPECT_EQ(stem.err, "输出视频文件名前缀不能为空");
  auto equal = env.invoke("media_preprocess_video_segments",
                          Json{{"inputVideo", source.string()}, {"outputDir", folder.string()}, {"outputFileStem", "ep"},
                               {"segmentSeconds", 10}, {"minSegmentSeconds", 10}});
  EXPECT_EQ(equal.err, "最小切片时长必须小于最大切片时长");
}

TEST(MediaSubtitles, SplitTextExamples) {
  // Text is split at punctuation, which is dropped, and a piece still over the limit is divided
  // evenly: 21 characters with a limit of 10 need three pieces, so each gets 7 and not 10, 10 and
  // 1. English is cut at spaces, and its limit is doubled, so 15 allows the 28 characters of "this
  // is a subtitle line that". A leading comma stays, a run of marks makes no empty pieces, and a
  // limit of 0 gives none.
  struct Case {
    const char* text;
    std::uint64_t max;
    std::vector<std::string> pieces;
  } cases[] = {
      {"今天天气很好，我们一起去公园散步吧。然后去吃饭。", 15, {"今天天气很好", "我们一起去公园散步吧", "然后去吃饭"}},
      {"这是一段没有任何标点符号的很长的字幕文本需要被均匀地切分开来", 15,
       {"这是一段没有任何标点符号的很长", "的字幕文本需要被均匀地切分开来"}},
      {"Hello world, this is a subtitle line that is long enough to be split somewhere.", 15,
       {"Hello world", "this is a subtitle line that", "is long enough to be split", "somewhere"}},
      {"  你好，世界。  ", 15, {"你好，世界"}},
      {"一二三四五六七八九十一二三四五六七八九十一", 10, {"一二三四五六七", "八九十一二三四", "五六七八九十一"}},
      {"你好！！！", 2, {"你好"}},
      {"好！？。", 10, {"好"}},
      {"，开头", 10, {"，开头"}},
      {"", 10, {}},
      {"   ", 10, {}},
      {"abc", 0, {}},
      {"一二三，。！四五六", 3, {"一二三", "四五六"}},
      {"一二三四 .", 10, {"一二三四 "}},
  };
  for (const auto& c : cases) EXPECT_EQ(subtitles::split_subtitle_text(c.text, c.max), c.pieces) << c.text;
  // Exactly 80 % ASCII is not doubled (4 ASCII of 5: limit stays 2); above it is.
  EXPECT_EQ(subtitles::split_subtitle_text("abcd好", 3).size(), 2u);
  // Five ASCII characters of six are about 83 %, so the limit of 3 becomes 6 and the whole text
  // fits in one piece.
  EXPECT_EQ(subtitles::split_subtitle_text("abcde好", 3).size(), 1u);
  // A long text gives many pieces without deep recursion.
  std::string long_text;
  for (int i = 0; i < 20000; ++i) long_text += "字";
  EXPECT_EQ(subtitles::split_subtitle_text(long_text, 10).size(), 2000u);
}

TEST(MediaSubtitles, SrtTimesAndEntries) {
  // Milliseconds are cut off, not rounded. The double nearest to 2.3 lies just below it and gives
  // 299, and 3599.9995 stays at 59:59,999 instead of rolling over to the next hour. Negative times
  // and NaN count as zero, and hours may grow past two digits.
  struct Time {
    double s;
    const char* text;
  } times[] = {{0, "00:00:00,000"},        {2.5, "00:00:02,500"},   {2.3, "00:00:02,299"},
               {4.35, "00:00:04,349"},     {1.001, "00:00:01,000"}, {61.25, "00:01:01,250"},
               {3661.5, "01:01:01,500"},   {360000.123, "100:00:00,123"}, {-3, "00:00:00,000"},
               {3599.9995, "00:59:59,999"}, {std::nan(""), "00:00:00,000"}};
  for (const auto& t : times) EXPECT_EQ(subtitles::seconds_to_srt_time(t.s), t.text) << t.s;

  const MediaEnv env;
  // The total time is shared out by character count: 2 and 4 of 6 characters give 2 and 4 seconds.
  // Without further arguments numbering starts at 1 and time at 0.
  auto r = env.invoke("media_generate_srt_entries", Json{{"segments", {"你好", "世界和平"}}, {"totalDuration", 6}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(*util::parse(r.out), (Json{{"content",
                                        "1\n00:00:00,000 --> 00:00:02,000\n你好\n\n2\n00:00:02,000 --> 00:00:06,000\n世界和平\n\n"},
                                       {"nextIndex", 3}}));
  // Numbering and time can go on from an earlier call: index 3, a duration of 6 and an offset of 6
  // give one entry from 6 to 12 seconds, and nextIndex is what the following call should start
  // with.
  auto next = subtitles::generate_srt_entries({"a"}, 3, 6, 6);
  EXPECT_EQ(next.content, "3\n00:00:06,000 --> 00:00:12,000\na\n\n");
  EXPECT_EQ(next.nextIndex, 4u);
  auto empty = subtitles::generate_srt_entries({"", ""}, 0, 2, 1);
  EXPECT_EQ(empty.content, "0\n00:00:01,000 --> 00:00:03,000\n\n\n1\n00:00:01,000 --> 00:00:03,000\n\n\n");
  // No segments use up no number, so the start index comes back unchanged.
  EXPECT_EQ(subtitles::generate_srt_entries({}, 7, 2, 0).nextIndex, 7u);
  EXPECT_EQ(subtitles::generate_srt_entries({"a\nb"}, 1, 1, 0).content, "1\n00:00:00,000 --> 00:00:01,000\na\nb\n\n");
  EXPECT_EQ(env.invoke("media_split_subtitle_text", Json{{"text", "你好，世界。然后"}, {"maxChars", 3}}).out,
            R"(["你好","世界","然后"])");
  // A missing argument is reported under its JSON key, so the error must contain maxChars as the
  // caller writes it.
  EXPECT_NE(env.invoke("media_split_subtitle_text", Json{{"text", "x"}}).err.find("invalid args `maxChars`"), std::string::npos);
}

}  // namespace
}  // namespace lumetra::media
