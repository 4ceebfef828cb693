/*
 * Checks the audio and image operations on two levels. Filter strings, number formats and argument
 * errors are compared as exact text by calling the functions directly. The commands themselves run
 * through MediaEnv on small generated media, and their results are judged by ffprobe data, file
 * contents or decoded pixels. In-place edits get special attention: a result may replace the input
 * only when complete, which one test provokes with stub tools that fail halfway.
 */
#include <gtest/gtest.h>

#include <array>

#include "media/audio.h"
#include "media/image.h"
#include "media_fixtures.h"

namespace lumetra::media {
namespace {

namespace fs = std::filesystem;
using testing::ffprobe_json;
using testing::make_clip;
using testing::make_image;
using testing::make_tone;
using testing::MediaEnv;

// ffprobe reports the duration, in seconds, as a JSON string, hence the conversion. A missing or
// non-numeric value throws, which fails the test.
double probed_duration(const fs::path& f) { return std::stod(ffprobe_json(f)["format"]["duration"].get<std::string>()); }

// The factor is split into steps of 2 or 0.5 until the rest lies between 0.5 and 2, and the
// product of the chain is the factor. So 3 = 2 × 1.5, 0.3 = 0.5 × 0.6, and 100 = 2 six times (64)
// × 1.5625. A factor of exactly 4 ends in 2,2 without a useless step of 1, and 2/3 is printed with
// six decimals.
TEST(MediaAudio, AtempoChains) {
  struct Case {
    double factor;
    const char* chain;
  } cases[] = {{1.25, "atempo=1.25"},          {3, "atempo=2,atempo=1.5"}, {4, "atempo=2,atempo=2"},
               {0.3, "atempo=0.5,atempo=0.6"}, {0.25, "atempo=0.5,atempo=0.5"}, {2, "atempo=2"},
               {0.5, "atempo=0.5"},            {2.0 / 3.0, "atempo=0.666667"},
               {100, "atempo=2,atempo=2,atempo=2,atempo=2,atempo=2,atempo=2,atempo=1.5625"}};
  for (const auto& c : cases) EXPECT_EQ(audio::build_atempo_filter_chain(c.factor), c.chain) << c.factor;
  // Both bounds are allowed: 100 appears in the table above and 0.01 at the end of the test, while
  // 100.0001 and 0.0099 just miss them. NaN needs its own case because it compares false with
  // either bound, so a plain "below or above" test would let it through.
  struct Bad {
    double factor;
    const char* text;
  } bad[] = {{100.0001, "速度倍率必须在 [0.01, 100] 范围内，当前值: 100.0001"},
             {0, "速度倍率必须在 [0.01, 100] 范围内，当前值: 0"},
             {-1, "速度倍率必须在 [0.01, 100] 范围内，当前值: -1"},
             {150, "速度倍率必须在 [0.01, 100] 范围内，当前值: 150"},
             {std::nan(""), "速度倍率必须在 [0.01, 100] 范围内，当前值: NaN"},
             {0.0099, "速度倍率必须在 [0.01, 100] 范围内，当前值: 0.0099"},
             {HUGE_VAL, "速度倍率必须在 [0.01, 100] 范围内，当前值: inf"}};
  for (const auto& b : bad) EXPECT_EQ(audio::build_atempo_filter_chain(b.factor).error(), b.text);
  // This value is subnormal, and only the start of the message is compared, leaving the printed
  // number open.
  EXPECT_TRUE(audio::build_atempo_filter_chain(1e-320).error().starts_with("速度倍率必须在 [0.01, 100] 范围内"));
  // The lower bound: 0.5 six times is 0.015625, and times 0.64 that gives 0.01.
  EXPECT_EQ(audio::build_atempo_filter_chain(0.01), "atempo=0.5,atempo=0.5,atempo=0.5,atempo=0.5,atempo=0.5,atempo=0.5,atempo=0.64");
}

TEST(MediaAudio, TextHelpers) {
  // The fade length is in milliseconds, the other two values in seconds. The fade starts at 1.5 -
  // 0.1 = 1.4 and the padding is 2.1 - 1.5, printed with every digit the double needs, hence the
  // trailing 1.
  EXPECT_EQ(audio::build_pad_filter(1.5, 100, 2.1), "afade=t=out:st=1.4:d=0.1,apad=pad_dur=0.6000000000000001");
  // With no audio to fade, start and length are clamped to 0 instead of going negative, and the
  // padding covers the full 3 seconds.
  EXPECT_EQ(audio::build_pad_filter(0, 100, 3), "afade=t=out:st=0:d=0,apad=pad_dur=3");
  // Times are rounded to three decimals and trailing zeros go: 1.23456 becomes 1.235, and 2.0004
  // becomes plain 2.
  struct Seg {
    double s;
    const char* text;
  } segs[] = {{4, "4"}, {2.5, "2.5"}, {1.23456, "1.235"}, {10, "10"}, {2.0004, "2"}, {3.14159, "3.142"}, {0.0004, "0"}};
  for (const auto& s : segs) EXPECT_EQ(audio::format_segment_time(s.s), s.text) << s.s;
  // The duration must close the name as underscore, digits, dot, digits, then s.wav. That is why
  // scene_3_2.45s.wav gives 2.45 and not 3. A missing decimal part, a missing leading digit, an
  // upper-case extension, or anything after .wav, even a newline, gives no value.
  struct Name {
    const char* text;
    std::optional<double> d;
  } names[] = {{"scene_3_2.45s.wav", 2.45},  {"/p/voices/a_1.0s.wav", 1.0},   {"voice.wav", std::nullopt},
               {"clip_3s.wav", std::nullopt}, {"clip_2.5s.WAV", std::nullopt}, {"a_.5s.wav", std::nullopt},
               {"x_10.25s.wav.bak", std::nullopt}, {"x_1.5s.wav\n", std::nullopt}};
  for (const auto& n : names) EXPECT_EQ(audio::get_audio_duration_from_filename(n.text), n.d) << n.text;
}

TEST(MediaAudio, WavExtractionThroughInvoke) {
  const MediaEnv env;
  const fs::path clip = make_clip(env.dir() / "clip.mp4", 160, 90, 1.0);
  const fs::path wav = env.dir() / "out" / "a.wav";
  // An existing output must be replaced, so the file starts out with content that isn't audio.
  lumetra::testing::write_file(wav, "old");
  auto r = env.invoke("media_extract_audio_track_to_wav", Json{{"videoFile", clip.string()}, {"outputAudio", wav.string()}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, Json(wav.string()).dump());
  const Json a = ffprobe_json(wav)["streams"][0];
  EXPECT_EQ(a["codec_name"], "pcm_s16le");
  // ffprobe gives the sample rate as a string but the channel count as a number, so the two are
  // compared with different types.
  EXPECT_EQ(a["sample_rate"], "24000");
  EXPECT_EQ(a["channels"], 1);

  // This clip is made without sound, so there is no track to extract. The command has to fail and
  // leave no output file.
  const fs::path silent = make_clip(env.dir() / "silent.mp4", 160, 90, 1.0, false);
  const fs::path none = env.dir() / "none.wav";
  auto failed = env.invoke("media_extract_audio_track_to_wav", Json{{"videoFile", silent.string()}, {"outputAudio", none.string()}});
  EXPECT_EQ(failed.exit_code, 1);
  // rfind with position 0 tests for a prefix; what ffmpeg itself prints after the status line is
  // left open.
  EXPECT_EQ(failed.err.rfind("媒体处理命令失败: exit status: 1\n", 0), 0u) << failed.err;
  EXPECT_FALSE(fs::exists(none));

  // Input and output are the same path, which is refused up front: ffmpeg would otherwise write
  // over the clip it is reading.
  auto same = env.invoke("media_extract_audio_track_to_wav", Json{{"videoFile", clip.string()}, {"outputAudio", clip.string()}});
  EXPECT_EQ(same.err, "输出文件不能与输入文件相同: " + clip.string());
  EXPECT_TRUE(fs::exists(clip));
}

TEST(MediaAudio, PadTrimAndSpeedInPlace) {
  const MediaEnv env;
  const fs::path tone = make_tone(env.dir() / "tone.wav", 1.5);

  // Padding in place replaces the input with the complete result and leaves no temporary file.
  auto pad = env.invoke("media_pad_audio_to_min_duration", Json{{"audioFile", tone.string()}, {"minDuration", 2.1}});
  ASSERT_EQ(pad.exit_code, 0) << pad.err;
  EXPECT_EQ(pad.out, Json(tone.string()).dump());
  EXPECT_NEAR(probed_duration(tone), 2.1, 0.05);
  EXPECT_EQ(std::distance(fs::directory_iterator(env.dir()), fs::directory_iterator()), 2);  // tone.wav, tmp
  // The modification time serves as proof that nothing was rewritten, both when the audio is
  // already long enough (2.1 s against 1 s) and when the request is refused.
  const auto before = fs::last_write_time(tone);
  auto long_enough = env.invoke("media_pad_audio_to_min_duration", Json{{"audioFile", tone.string()}, {"minDuration", 1}});
  EXPECT_EQ(long_enough.exit_code, 0);
  EXPECT_EQ(fs::last_write_time(tone), before);
  auto zero = env.invoke("media_pad_audio_to_min_duration", Json{{"audioFile", tone.string()}, {"minDuration", 0}});
  EXPECT_EQ(zero.err, "最小时长必须大于 0");
  // The limit is 86400 seconds, so 86400.5 is just over it. The others are a large integer and a
  // double far beyond any integer type, which must give the same message.
  for (const char* too_long : {"4294967295", "86400.5", "1e308"}) {
    auto huge = env.invoke("media_pad_audio_to_min_duration",
                           Json{{"audioFile", tone.string()}, {"minDuration", Json::parse(too_long)}});
    EXPECT_EQ(huge.err, "最小时长不能超过 24 小时") << too_long;
  }
  EXPECT_EQ(fs::last_write_time(tone), before);

  // Trim: a copy when short enough, an in-place cut otherwise.
  const fs::path copy = env.dir() / "copy.wav";
  auto copied = env.invoke("media_trim_audio_to_duration",
                           Json{{"audioFile", tone.string()}, {"outputAudio", copy.string()}, {"maxDuration", 4}});
  ASSERT_EQ(copied.exit_code, 0) << copied.err;
  // The tone lasts 2.1 s, below the 4 s limit, so the output is the input byte for byte.
  EXPECT_EQ(lumetra::testing::read_file(copy), lumetra::testing::read_file(tone));
  // Without outputAudio the input itself is cut. The copy made above keeps its 2.1 s and feeds the
  // speed test further down.
  auto cut = env.invoke("media_trim_audio_to_duration", Json{{"audioFile", tone.string()}, {"maxDuration", 1}});
  ASSERT_EQ(cut.exit_code, 0) << cut.err;
  EXPECT_NEAR(probed_duration(tone), 1.0, 0.1);
  auto bad = env.invoke("media_trim_audio_to_duration", Json{{"audioFile", tone.string()}, {"maxDuration", -1}});
  EXPECT_EQ(bad.err, "音频最大时长必须大于 0");

  const fs::path fast = env.dir() / "fast.wav";
  auto speed = env.invoke("media_change_audio_speed",
                          Json{{"inputAudio", copy.string()}, {"outputAudio", fast.string()}, {"speedFactor", 3}});
  ASSERT_EQ(speed.exit_code, 0) << speed.err;
  EXPECT_NEAR(probed_duration(fast), 0.7, 0.05);  // 2.1 s at three times the speed
  // A file that doesn't exist reports a duration of 0.0 rather than an error.
  auto duration = env.invoke("media_get_audio_duration", Json{{"audioFile", (env.dir() / "gone.wav").string()}});
  EXPECT_EQ(duration.out, R"({"duration":0.0})");
  EXPECT_EQ(env.invoke("media_get_audio_duration_from_filename", Json{{"audioFilename", "a_1.25s.wav"}}).out, "1.25");

  // A NUL would cut the path the system sees.
  const std::string cut_output = (env.dir() / "x.sh").string() + std::string(1, '\0') + ".wav";
  auto nul = env.invoke("media_change_audio_speed",
                        Json{{"inputAudio", copy.string()}, {"outputAudio", cut_output}, {"speedFactor", 2}});
  // The message shows the NUL as a visible backslash and zero, so the whole path stays readable.
  EXPECT_EQ(nul.err, "路径非法: " + (env.dir() / "x.sh").string() + "\\0.wav");
  EXPECT_FALSE(fs::exists(env.dir() / "x.sh"));
  // Input paths get the same check, even with the NUL at the very end.
  auto nul_in = env.invoke("media_change_audio_speed", Json{{"inputAudio", copy.string() + std::string(1, '\0')},
                                                            {"outputAudio", fast.string()}, {"speedFactor", 2}});
  EXPECT_TRUE(nul_in.err.starts_with("路径非法: ")) << nul_in.err;
}

// A failing run in place removes only its temporary file; the input stays as it was.
TEST(MediaAudio, FailedInPlaceRunsKeepTheInput) {
  const MediaEnv env;
  const fs::path stub = env.dir() / "stub";
  // The ffprobe stub reports 5.0 seconds for any file. Trimming to 4 and padding to 8 therefore
  // both need ffmpeg, and neither can end early as already satisfied.
  testing::write_script(stub / "ffprobe", "if [ \"$1\" = -version ]; then exit 0; fi\necho 5.0\n");
  // The empty loop leaves the last argument in $last, taken to be the output. The stub strips a
  // file: prefix, writes a partial result there and then fails, so there is something to clean up.
  testing::write_script(stub / "ffmpeg",
                        "if [ \"$1\" = -version ]; then exit 0; fi\nfor last; do :; done\necho partial > \"${last#file:}\"\n"
                        "echo 'disk full' >&2\nexit 1\n");
  const fs::path voice = env.dir() / "voices" / "v.wav";
  lumetra::testing::write_file(voice, "original");
  for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
           {"media_trim_audio_to_duration", Json{{"audioFile", voice.string()}, {"maxDuration", 4}}},
           {"media_pad_audio_to_min_duration", Json{{"audioFile", voice.string()}, {"minDuration", 8}}}}) {
    auto r = env.invoke(command, args, {{"LUMETRA_FFMPEG_DIR", stub.string()}});
    EXPECT_EQ(r.err, "媒体处理命令失败: exit status: 1\ndisk full") << command;
    EXPECT_EQ(lumetra::testing::read_file(voice), "original") << command;
    // A count of 1 means only v.wav is left beside itself, so the partial file is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(voice.parent_path()), fs::directory_iterator()), 1) << command;
  }
}

TEST(MediaImage, FiltersAndChecks) {
  // Each cell is 1888x1048 inside a 1920x1080 quadrant of the 3840x2160 canvas, with 16 pixels on
  // every side. The second column therefore starts at 1920 + 16 = 1936 and the second row at 1080
  // + 16 = 1096. Pictures keep their proportions and are centred on the background colour.
  EXPECT_EQ(*image::build_contact_sheet_filter(4),
            "[0:v]scale=1888:1048:force_original_aspect_ratio=decrease,pad=1888:1048:(ow-iw)/2:(oh-ih)/2:color=0x181818,"
            "setsar=1[cell0];[1:v]scale=1888:1048:force_original_aspect_ratio=decrease,pad=1888:1048:(ow-iw)/2:(oh-ih)/"
            "2:color=0x181818,setsar=1[cell1];[2:v]scale=1888:1048:force_original_aspect_ratio=decrease,pad=1888:1048:("
            "ow-iw)/2:(oh-ih)/2:color=0x181818,setsar=1[cell2];[3:v]scale=1888:1048:force_original_aspect_ratio="
            "decrease,pad=1888:1048:(ow-iw)/2:(oh-ih)/2:color=0x181818,setsar=1[cell3];color=c=0x181818:s=3840x2160["
            "canvas];[canvas][cell0]overlay=x=16:y=16[placed0];[placed0][cell1]overlay=x=1936:y=16[placed1];[placed1]"
            "[cell2]overlay=x=16:y=1096[placed2];[placed2][cell3]overlay=x=1936:y=1096,format=rgb24[out]");
  // The grid filter needs at least three pictures, while the merge function below accepts two as
  // well.
  EXPECT_EQ(image::build_contact_sheet_filter(2).error(), "道具参考板仅支持 3 到 4 张图片");

  const lumetra::testing::TestHome home;
  const fs::path a = make_image(home.path() / "a.png", 8, 8), b = make_image(home.path() / "b.png", 8, 8);
  for (const char* out : {"board.jpg", "board", "board.png.tmp"}) {
    EXPECT_EQ(image::merge_images_contact_sheet({a, b, a}, home.path() / out).error(),
              "合并图片的输出文件必须使用 .png 扩展名");
  }
  // Paths are compared after tidying, so a trailing slash here and a doubled slash below don't
  // hide that the output is one of the inputs.
  EXPECT_EQ(image::merge_images_side_by_side(a, b, home.path() / "b.png/").error(), "合并图片的输出路径不能覆盖输入图片");
  EXPECT_EQ(image::merge_images_contact_sheet({a, b, a}, home.path().string() + "//a.png").error(),
            "合并图片的输出路径不能覆盖输入图片");
  EXPECT_EQ(image::merge_images_contact_sheet({a}, home.path() / "o.png").error(), "道具参考板仅支持 2 到 4 张图片");
  EXPECT_EQ(image::merge_images_contact_sheet({a, a, a, a, a}, home.path() / "o.png").error(),
            "道具参考板仅支持 2 到 4 张图片");
  // The output here is also an input, yet the missing file is what gets reported, so existence is
  // checked before the overlap.
  EXPECT_EQ(image::merge_images_contact_sheet({a, home.path() / "gone.png", b}, b).error(),
            "输入图片不存在: " + (home.path() / "gone.png").string());
  // With two pictures the message speaks of the right-hand input, unlike the general wording used
  // for three.
  EXPECT_EQ(image::merge_images_contact_sheet({a, home.path() / "gone.png"}, home.path() / "o.png").error(),
            "右侧输入图片不存在: " + (home.path() / "gone.png").string());
}

// Reads one pixel from packed rows of three bytes each. At width 3840, (900, 1600) starts at (1600
// × 3840 + 900) × 3 = 18434700. Going through unsigned char matters because a plain char may be
// signed and would turn 255 into -1. There is no bounds check, so callers have to know the
// buffer's size.
std::array<int, 3> pixel(const std::string& rgb, int width, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
  return {static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]), static_cast<unsigned char>(rgb[i + 2])};
}

TEST(MediaImage, GridAndSideBySideThroughInvoke) {
  const MediaEnv env;
  const fs::path a = make_image(env.dir() / "a.png", 400, 300, "red");
  // Scaled to the cell height of 1048, this picture is 524 wide and has 682 pixels of background
  // on either side. It covers x from 2618 to 3142, so the samples below at 2880 and 1950 fall
  // inside and beside it.
  const fs::path b = make_image(env.dir() / "b.png", 300, 600, "blue");  // portrait in a landscape cell
  const fs::path c = make_image(env.dir() / "c.png", 400, 300, "lime");
  // The board folder doesn't exist yet and the extension is in capitals; both have to be accepted.
  const fs::path out = env.dir() / "board" / "grid.PNG";
  auto r = env.invoke("media_merge_images_contact_sheet",
                      Json{{"imageFiles", {a.string(), b.string(), c.string()}}, {"outputImage", out.string()}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Json s = ffprobe_json(out)["streams"][0];
  EXPECT_EQ(s["codec_name"], "png");
  EXPECT_EQ(s["width"], 3840);
  EXPECT_EQ(s["height"], 2160);
  const std::string rgb = testing::decode_frame_rgb(out);
  // Has to be an ASSERT, because the pixel reads below index into this buffer unchecked.
  ASSERT_EQ(rgb.size(), 3840u * 2160u * 3u);
  EXPECT_EQ(pixel(rgb, 3840, 3000, 1700), (std::array<int, 3>{0x18, 0x18, 0x18}));  // empty quadrant
  EXPECT_GE(pixel(rgb, 3840, 900, 1600)[1], 250);                                 // third image at (16, 1096)
  // Index 2 is the blue channel. The threshold of 250 rather than 255 leaves room for rounding in
  // scaling and colour conversion.
  EXPECT_GE(pixel(rgb, 3840, 2880, 500)[2], 250);
  EXPECT_EQ(pixel(rgb, 3840, 1950, 500), (std::array<int, 3>{0x18, 0x18, 0x18}));  // beside the portrait picture

  const fs::path pair_out = env.dir() / "pair.png";
  auto pair = env.invoke("media_merge_images_contact_sheet",
                         Json{{"imageFiles", {a.string(), c.string()}}, {"outputImage", pair_out.string()}});
  ASSERT_EQ(pair.exit_code, 0) << pair.err;
  const std::string two = testing::decode_frame_rgb(pair_out);
  // A 1062-high cell centred in 2160 rows starts at (2160 - 1062) / 2 = 549, so row 540 is still
  // background, while row 1080 below runs through the middle of the red picture.
  EXPECT_EQ(pixel(two, 3840, 900, 540), (std::array<int, 3>{0x18, 0x18, 0x18}));  // above the 1062-high cell
  EXPECT_GE(pixel(two, 3840, 900, 1080)[0], 250);
}

}  // namespace
}  // namespace lumetra::media
