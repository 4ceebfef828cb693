/*
 * Checks the path helpers, number and record formatting and the readers of ffprobe answers by
 * calling them on small hand-written values, then runs the probe commands on generated media
 * through MediaEnv. The direct tests pin down edge cases that real files seldom show, such as a
 * zero denominator or a rotation of the wrong JSON type. The invoke tests compare exit code,
 * output and error text, so a change of wording in the commands shows up here.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "media/paths.h"
#include "media/probe.h"
#include "media/types.h"
#include "media_fixtures.h"

namespace lumetra::media {
namespace {

namespace fs = std::filesystem;
using testing::make_clip;
using testing::make_tone;
using testing::MediaEnv;

TEST(MediaPaths, Helpers) {
  const lumetra::testing::TestHome home;
  const fs::path file = home.path() / "f.txt";
  lumetra::testing::write_file(file, "x");

  EXPECT_TRUE(paths::ensure_file_exists(file, "媒体文件"));
  // A folder exists but is not a file, so it is reported as missing, with the caller's label at
  // the front of the message.
  auto folder = paths::ensure_file_exists(home.path(), "左侧输入图片");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "左侧输入图片不存在: " + home.path().string());

  // A bare name has an empty parent; there is nothing to create and that counts as success.
  EXPECT_TRUE(paths::ensure_parent_dir("bare.mp4"));
  EXPECT_TRUE(paths::ensure_parent_dir(home.path() / "a" / "b" / "out.mp4"));
  EXPECT_TRUE(fs::is_directory(home.path() / "a" / "b"));
  // f.txt is a regular file, so no folder can be made below it.
  auto below_file = paths::ensure_parent_dir(file / "sub" / "out.mp4");
  ASSERT_FALSE(below_file);
  // rfind with position 0 is a prefix test; the system's own error text after the colon is left
  // open.
  EXPECT_EQ(below_file.error().rfind("创建输出目录失败: " + (file / "sub").string() + ": ", 0), 0u) << below_file.error();

  const fs::path sibling = paths::sibling_uuid_path(home.path() / "Clip.MP4");
  EXPECT_EQ(sibling.parent_path(), home.path());
  // 32 generated characters plus the four of ".MP4"; the extension keeps its case.
  EXPECT_EQ(sibling.filename().string().size(), 32u + 4u);
  EXPECT_EQ(sibling.extension(), ".MP4");
  EXPECT_EQ(paths::sibling_uuid_path(home.path() / "noext").filename().string().size(), 32u);
  // Two calls for the same file must differ, or two jobs working beside one input would share a
  // temporary file.
  EXPECT_NE(paths::sibling_uuid_path(file), paths::sibling_uuid_path(file));

  // Inside a single-quoted concat entry a quote has to close the string, add an escaped quote and
  // open it again: it's becomes it'\''s.
  EXPECT_EQ(paths::escape_concat_file_path("/clips/it's.mp4"), "/clips/it'\\''s.mp4");
  EXPECT_EQ(paths::escape_concat_file_path("/clips/plain.mp4"), "/clips/plain.mp4");

  // Cleaning up a file that was not created must pass quietly, since a command can fail before it
  // writes anything.
  paths::cleanup_partial_file(home.path() / "missing");
  paths::cleanup_partial_file(file);
  EXPECT_FALSE(fs::exists(file));

  // Doubled and trailing slashes do not count as a difference.
  EXPECT_TRUE(paths::same_path("/a//b/c.png", "/a/b/c.png"));
  EXPECT_TRUE(paths::same_path("/a/b/c.png/", "/a/b/c.png"));
  EXPECT_FALSE(paths::same_path("/a/b/c.png", "/a/b/d.png"));

  // Same file reached through a link or a relative spelling.
  const fs::path real = home.path() / "real.mp4";
  lumetra::testing::write_file(real, "x");
  fs::create_symlink(real, home.path() / "link.mp4");
  auto same = paths::ensure_output_differs(real, home.path() / "link.mp4");
  ASSERT_FALSE(same);
  // The message shows the output path as it was given, not the link's target.
  EXPECT_EQ(same.error(), "输出文件不能与输入文件相同: " + (home.path() / "link.mp4").string());
  // The folder x does not exist, so the ".." has to be resolved without the file system's help.
  EXPECT_FALSE(paths::ensure_output_differs(real, home.path() / "x" / ".." / "real.mp4"));
  EXPECT_TRUE(paths::ensure_output_differs(real, home.path() / "other.mp4"));
}

TEST(MediaTypes, NumbersAndRecords) {
  EXPECT_EQ(types::format_shortest(3.0), "3");
  // In doubles 2.1 - 1.5 lies just above 0.6; the shortest text that reads back as the same value
  // needs all these digits.
  EXPECT_EQ(types::format_shortest(2.1 - 1.5), "0.6000000000000001");
  // Large and small values are written out in full, without an exponent.
  EXPECT_EQ(types::format_shortest(1e21), "1000000000000000000000");
  EXPECT_EQ(types::format_shortest(0.0000001), "0.0000001");
  EXPECT_EQ(types::format_shortest(-2.5), "-2.5");
  EXPECT_EQ(types::parse_decimal("+1.5"), 1.5);
  EXPECT_EQ(types::parse_decimal("1e3"), 1000.0);
  EXPECT_FALSE(types::parse_decimal("N/A"));
  // Blanks are not trimmed here, whereas parse_frame_rate below accepts " 24 ".
  EXPECT_FALSE(types::parse_decimal(" 1"));
  EXPECT_FALSE(types::parse_decimal(""));
  // JSON has no NaN, so the NaN duration and the absent frame rate both come out as null.
  const types::VideoMetadata meta{10, std::nan(""), 2, 3, std::nullopt};
  EXPECT_EQ(util::dump_compact(types::to_json(meta)),
            R"({"fileSizeBytes":10,"duration":null,"width":2,"height":3,"frameRate":null})");
}

TEST(MediaProbe, FrameRateAndRotationReaders) {
  struct Rate {
    const char* text;
    // A fraction is divided out, so "25/2" gives 12.5; a zero denominator or a negative rate gives
    // no value.
    std::optional<double> rate;
  } rates[] = {{" 24 ", 24.0}, {"25/2", 12.5}, {"0/0", std::nullopt}, {"-25/1", std::nullopt},
               {"25/0", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt}, {"25 / 1", 25.0}};
  for (const auto& r : rates) EXPECT_EQ(probe::parse_frame_rate(r.text), r.rate) << r.text;
  EXPECT_NEAR(*probe::parse_frame_rate("24000/1001"), 23.976, 0.001);

  // Tags are read as strings and side data as numbers. "rotate" wins over "rotation", and a
  // "rotate" of the wrong type ends the search: the fourth row gives nothing although its
  // "rotation" is valid.
  struct Rot {
    const char* stream;
    std::optional<double> degrees;
  } rots[] = {
      {R"({"tags":{"rotate":"90"}})", 90.0},
      {R"({"tags":{"rotate":"-90","rotation":"180"}})", -90.0},
      {R"({"tags":{"rotation":"270"}})", 270.0},
      {R"({"tags":{"rotate":90,"rotation":"180"}})", std::nullopt},
      {R"({"tags":{"rotate":" 90"}})", std::nullopt},
      {R"({"tags":{},"side_data_list":[{"side_data_type":"Display Matrix","rotation":-90}]})", -90.0},
      {R"({"side_data_list":[{"rotation":90}]})", 90.0},
      {R"({"side_data_list":[{"rotation":"90"}]})", std::nullopt},
      {R"({"width":2})", std::nullopt},
  };
  for (const auto& r : rots) EXPECT_EQ(probe::read_stream_rotation(*util::parse(r.stream)), r.degrees) << r.stream;

  // A quarter turn swaps the sides, so 1920x1080 at -90 is 1080 wide; 180 and 45 degrees leave it
  // at 1920. A zero or negative side and an empty stream list give no dimensions.
  auto dims = [](const char* answer) { return probe::dimensions_from_streams(*util::parse(answer)); };
  EXPECT_EQ(dims(R"({"streams":[{"width":1920,"height":1080,"tags":{"rotate":"-90"}}]})")->width, 1080u);
  EXPECT_EQ(dims(R"({"streams":[{"width":1920,"height":1080,"tags":{"rotate":"180"}}]})")->width, 1920u);
  EXPECT_EQ(dims(R"({"streams":[{"width":1920,"height":1080,"tags":{"rotate":"45"}}]})")->width, 1920u);
  EXPECT_FALSE(dims(R"({"streams":[{"width":0,"height":1080}]})"));
  EXPECT_FALSE(dims(R"({"streams":[{"width":-1,"height":1080}]})"));
  EXPECT_FALSE(dims(R"({"streams":[]})"));
}

TEST(MediaProbe, GeneratedClipsThroughInvoke) {
  const MediaEnv env;
  const fs::path clip = make_clip(env.dir() / "clip.mp4", 320, 180, 1.0);
  const fs::path silent = make_clip(env.dir() / "silent.mp4", 320, 180, 1.0, false);
  const fs::path tone = make_tone(env.dir() / "tone.wav", 1.0);
  const fs::path rotated = env.dir() / "rotated.mp4";
  // Stream copy leaves the coded picture at 320x180, so the swapped sides expected below must come
  // from the rotation data.
  testing::ffmpeg({"-i", clip.string(), "-metadata:s:v:0", "rotate=90", "-c", "copy", rotated.string()});
  const fs::path two_tracks = env.dir() / "two.mkv";
  testing::ffmpeg({"-i", clip.string(), "-i", tone.string(), "-map", "0:v", "-map", "0:a", "-map", "1:a", "-c", "copy",
                   two_tracks.string()});

  auto meta = env.invoke("media_get_video_metadata", Json{{"videoFile", clip.string()}});
  ASSERT_EQ(meta.exit_code, 0) << meta.err;
  const Json m = *util::parse(meta.out);
  std::vector<std::string> keys;
  // The iteration order is part of the check: the keys must come out in the order the record lists
  // them.
  for (auto it = m.begin(); it != m.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"fileSizeBytes", "duration", "width", "height", "frameRate"}));
  EXPECT_EQ(m["fileSizeBytes"], fs::file_size(clip));
  EXPECT_EQ(m["width"], 320);
  EXPECT_EQ(m["height"], 180);
  EXPECT_EQ(m["frameRate"], 25.0);
  // AAC is coded in frames of fixed size, so the sound may run slightly past one second.
  EXPECT_NEAR(m["duration"].get<double>(), 1.0, 0.1);

  for (const char* cmd : {"media_get_video_dimensions", "media_get_video_metadata"}) {
    auto r = env.invoke(cmd, Json{{"videoFile", rotated.string()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Json d = *util::parse(r.out);
    EXPECT_EQ(d["width"], 180) << cmd;
    EXPECT_EQ(d["height"], 320) << cmd;
  }

  // A sound file is readable media without a picture, so the probe runs but finds no dimensions.
  auto dims = env.invoke("media_get_video_dimensions", Json{{"videoFile", tone.string()}});
  EXPECT_EQ(dims.exit_code, 1);
  EXPECT_EQ(dims.err, "无法从视频中获取尺寸信息: " + tone.string());
  auto meta_audio = env.invoke("media_get_video_metadata", Json{{"videoFile", tone.string()}});
  EXPECT_EQ(meta_audio.err, "无法从视频中获取元信息: " + tone.string());

  EXPECT_EQ(env.invoke("media_has_audio_stream", Json{{"videoFile", silent.string()}}).out, "false");
  // Two audio tracks must still give a single "true".
  EXPECT_EQ(env.invoke("media_has_audio_stream", Json{{"videoFile", two_tracks.string()}}).out, "true");

  auto duration = env.invoke("media_get_duration", Json{{"path", tone.string()}});
  ASSERT_EQ(duration.exit_code, 0) << duration.err;
  EXPECT_NEAR((*util::parse(duration.out))["duration"].get<double>(), 1.0, 0.05);

  // ffprobe reads a picture's duration as N/A.
  const fs::path picture = testing::make_image(env.dir() / "p.png", 8, 8);
  auto na = env.invoke("media_get_duration", Json{{"path", picture.string()}});
  EXPECT_EQ(na.exit_code, 1);
  EXPECT_EQ(na.err.rfind("解析媒体时长失败: ", 0), 0u) << na.err;

  auto missing = env.invoke("media_get_video_dimensions", Json{{"videoFile", (env.dir() / "none.mp4").string()}});
  EXPECT_EQ(missing.err, "输入视频文件不存在: " + (env.dir() / "none.mp4").string());
  auto no_arg = env.invoke("media_get_duration", Json::object());
  EXPECT_EQ(no_arg.exit_code, 1);
  EXPECT_NE(no_arg.err.find("invalid args `path` for command `media_get_duration`"), std::string::npos) << no_arg.err;
}

TEST(MediaProbe, ModifiedTime) {
  const MediaEnv env;
  const fs::path file = env.dir() / "m.txt";
  lumetra::testing::write_file(file, "x");
  // Access and modified time are both set. 1700000000 s and 123456789 ns make 1700000000123 ms,
  // the rest being cut off. The path is passed with blanks around it, which the command trims.
  struct timespec times[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(env.invoke("media_get_file_modified_time_ms", Json{{"path", "  " + file.string() + " "}}).out,
            "1700000000123");
  // A missing file is answered with null, not with an error text.
  EXPECT_EQ(env.invoke("media_get_file_modified_time_ms", Json{{"path", (env.dir() / "gone").string()}}).out, "null");
}

}  // namespace
}  // namespace lumetra::media
