#pragma once
// Generated media for the media tests (lavfi sources, nothing committed) and small helpers.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/test_home.h"
#include "util/json.h"

namespace lumetra::media::testing {

namespace fs = std::filesystem;

// Runs the system ffmpeg; fails the test when it does not exit 0.
void ffmpeg(const std::vector<std::string>& args);
// The system ffprobe's JSON answer for the first video stream and the format.
Json ffprobe_json(const fs::path& file);

// A testsrc clip with a sine tone unless `audio` is false.
fs::path make_clip(const fs::path& path, int width, int height, double seconds, bool audio = true, int rate = 25);
fs::path make_tone(const fs::path& path, double seconds);
fs::path make_image(const fs::path& path, int width, int height, const std::string& color = "red");

// One decoded frame as packed RGB bytes.
std::string decode_frame_rgb(const fs::path& file, double at_seconds = 0);
double mean_abs_diff(const std::string& a, const std::string& b);

// An executable shell script.
fs::path write_script(const fs::path& path, const std::string& body);

// A TestHome plus a private temporary folder and the environment for lumetra-invoke runs.
class MediaEnv {
 public:
  MediaEnv();
  const fs::path& dir() const { return dir_; }
  fs::path tmp() const { return dir_ / "tmp"; }
  std::vector<std::pair<std::string, std::string>> env(
      std::vector<std::pair<std::string, std::string>> extra = {}) const;
  lumetra::testing::InvokeResult invoke(const std::string& command, const Json& args,
                                        std::vector<std::pair<std::string, std::string>> extra = {}) const;

 private:
  lumetra::testing::TestHome home_;
  fs::path dir_;
};

}  // namespace lumetra::media::testing
