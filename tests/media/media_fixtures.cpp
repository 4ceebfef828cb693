/*
 * Generates test media with the system ffmpeg, reads results back as ffprobe JSON or raw frame
 * bytes, and prepares the environment for command runs. The clip, tone and image builders create
 * the target's parent folder, pass an argument list to ffmpeg() and return the path they were
 * given. Child processes here start through the process limiter, so its start gap applies to them
 * too. A failed ffmpeg run marks the test as failed but does not stop the builder, which still
 * returns its path.
 */
#include "media_fixtures.h"

#include <sys/stat.h>

#include <cmath>

#include <gtest/gtest.h>

#include "process_limiter.h"

namespace lumetra::media::testing {

// Returns void because ASSERT_* leaves the function with a plain return. That return ends this
// helper alone; the calling test runs on.
void ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> all{"-v", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  auto out = process_limiter::run_hidden_command_output({"/usr/bin/ffmpeg", all});
  ASSERT_TRUE(out.has_value());
  ASSERT_TRUE(out->status.success()) << out->stderr_bytes;
}

// A failed start, a non-zero exit and unparsable output all give a default-constructed Json, so
// the caller's own checks have to notice it.
Json ffprobe_json(const fs::path& file) {
  auto out = process_limiter::run_hidden_command_output(
      {"/usr/bin/ffprobe",
       {"-v", "quiet", "-print_format", "json", "-show_streams", "-show_format", file.string()}});
  if (!out || !out->status.success()) return Json();
  auto parsed = util::parse(out->stdout_bytes);
  return parsed ? *parsed : Json();
}

// With 320, 180 and rate 25 the source reads testsrc=size=320x180:rate=25. libx264 with yuv420p
// needs even width and height.
fs::path make_clip(const fs::path& path, int width, int height, double seconds, bool audio, int rate) {
  std::vector<std::string> args{"-f", "lavfi", "-i",
                                "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                    ":rate=" + std::to_string(rate)};
  // The second input has to come before the output options below, since ffmpeg applies options to
  // the file that follows them.
  if (audio) {
    args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100"});
  }
  // The lavfi sources have no end of their own; -t placed after the inputs limits the output, so
  // picture and sound stop together.
  args.insert(args.end(), {"-t", std::to_string(seconds), "-c:v", "libx264", "-pix_fmt", "yuv420p"});
  if (audio) args.insert(args.end(), {"-c:a", "aac", "-ac", "2"});
  args.push_back(path.string());
  fs::create_directories(path.parent_path());
  ffmpeg(args);
  return path;
}

fs::path make_tone(const fs::path& path, double seconds) {
  fs::create_directories(path.parent_path());
  ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", std::to_string(seconds), path.string()});
  return path;
}

// The colour source is endless as well; one video frame ends the run.
fs::path make_image(const fs::path& path, int width, int height, const std::string& color) {
  fs::create_directories(path.parent_path());
  ffmpeg({"-f", "lavfi", "-i", "color=c=" + color + ":s=" + std::to_string(width) + "x" + std::to_string(height),
          "-frames:v", "1", path.string()});
  return path;
}

// Three bytes per pixel, so a 64x48 frame gives 9216 bytes. Any failure gives an empty string,
// which mean_abs_diff scores as the largest difference.
std::string decode_frame_rgb(const fs::path& file, double at_seconds) {
  auto out = process_limiter::run_hidden_command_output(
      {"/usr/bin/ffmpeg",
       {"-v", "error", "-ss", std::to_string(at_seconds), "-i", file.string(), "-frames:v", "1", "-f", "rawvideo",
        "-pix_fmt", "rgb24", "-"}});
  if (!out || !out->status.success()) return "";
  return out->stdout_bytes;
}

double mean_abs_diff(const std::string& a, const std::string& b) {
  // Frames of different size, or two empty ones, score the maximum, so a failed decode cannot pass
  // for a match.
  if (a.size() != b.size() || a.empty()) return 255.0;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Plain char may be signed: without the unsigned step 0xff against 0x00 would count as 1, not
    // 255.
    sum += std::abs(static_cast<int>(static_cast<unsigned char>(a[i])) - static_cast<int>(static_cast<unsigned char>(b[i])));
  }
  return sum / static_cast<double>(a.size());
}

fs::path write_script(const fs::path& path, const std::string& body) {
  lumetra::testing::write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

MediaEnv::MediaEnv() {
  dir_ = home_.path() / "projects" / "work";  // media commands write only inside the projects
  // Creates dir_ along with its tmp folder.
  fs::create_directories(dir_ / "tmp");
}

std::vector<std::pair<std::string, std::string>> MediaEnv::env(
    std::vector<std::pair<std::string, std::string>> extra) const {
  // No start gap: these runs test results, not pacing; the list files go to our own temp folder.
  std::vector<std::pair<std::string, std::string>> out{{"LUMETRA_MEDIA_PROCESS_START_GAP_MS", "0"},
                                                       {"TMPDIR", tmp().string()}};
  for (auto& e : extra) {
    // A name in extra replaces the default, and a repeated name keeps its last value, so each
    // variable appears once.
    std::erase_if(out, [&](const auto& o) { return o.first == e.first; });
    out.push_back(std::move(e));
  }
  return out;
}

lumetra::testing::InvokeResult MediaEnv::invoke(const std::string& command, const Json& args,
                                                std::vector<std::pair<std::string, std::string>> extra) const {
  return lumetra::testing::invoke(command, util::dump_compact(args), env(std::move(extra)));
}

}  // namespace lumetra::media::testing
