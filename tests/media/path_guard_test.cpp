// Every path argument of every media command: only absolute local paths, outputs only inside the
// projects; a scheme never reaches ffmpeg as an address.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "commands/dispatcher.h"
#include "commands/table.h"
#include "media_fixtures.h"

namespace lumetra::media {
namespace {

namespace fs = std::filesystem;
using testing::MediaEnv;

// A loopback TCP socket that listens but does not accept. A connection made by a child process
// waits in the queue and leaves the descriptor readable, which is how was_called() notices it.
struct Listener {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  unsigned short port = 0;
  Listener() {
    // Zeroed, so the port is 0 and the kernel picks a free one; parallel runs do not clash.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 16);
    // The chosen port is known only after the bind, so it is read back here and turned from
    // network to host byte order.
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd); }
  bool was_called() const {
    pollfd p{fd, POLLIN, 0};
    // A zero timeout makes this a look, not a wait. Queued connections stay pending, so one check
    // at the end covers the whole test.
    return ::poll(&p, 1, 0) > 0;
  }
};

// Exit code 0 comes with an empty err, 1 with the command's error text.
struct Result {
  int exit_code = 0;
  std::string err;
};

// In this process: dozens of refusals need no process each.
Result call(const std::string& name, Json args) {
  // Built on the first call and reused by the later ones, so the command table is set up once.
  static const commands::Dispatcher dispatcher(commands::build_command_table());
  // std::promise cannot be copied; the shared pointer makes the callback copyable and keeps the
  // promise alive until it is answered.
  auto promise = std::make_shared<std::promise<commands::Answer>>();
  auto future = promise->get_future();
  dispatcher.invoke(commands::Call{name, std::move(args)}, [promise](commands::Answer a) { promise->set_value(std::move(a)); });
  // Blocks until the callback has run, whichever thread runs it, so callers can treat call() as
  // synchronous.
  auto answer = future.get();
  return answer ? Result{0, ""} : Result{1, answer.error()};
}

// Each command starts from arguments that work. One path at a time is swapped for a hostile value
// and must be refused as a path, then the unchanged arguments must succeed. The closing checks
// look for side effects: a changed file, a connection, a stray output.
TEST(MediaPathGuard, EveryPathArgumentIsALocalPathAndOutputsStayInTheProjects) {
  const MediaEnv env;
  ::setenv("LUMETRA_MEDIA_PROCESS_START_GAP_MS", "0", 1);
  // dir() is home/projects/work, so two parents up lies outside the projects.
  const fs::path home = env.dir().parent_path().parent_path();
  // An existing file outside the projects. Its text is compared at the end to show that no command
  // overwrote it.
  const fs::path sentinel = home / "outside" / "passwd";
  lumetra::testing::write_file(sentinel, "sentinel");
  const fs::path in = env.dir() / "in.mp4";
  testing::make_clip(in, 64, 48, 0.5);
  const fs::path wav = env.dir() / "in.wav";
  testing::make_tone(wav, 0.5);
  const fs::path png = env.dir() / "in.png";
  testing::make_image(png, 16, 16);
  const fs::path srt = env.dir() / "in.srt";
  lumetra::testing::write_file(srt, "1\n00:00:00,000 --> 00:00:00,400\nx\n");
  const fs::path out = env.dir() / "out";
  Listener listener;
  // Points at the live listener, so an attempt to open the address would connect and be seen.
  const std::string http = "http://127.0.0.1:" + std::to_string(listener.port) + "/exfil.wav";

  struct Row {
    std::string command;
    Json args;
    // Names of the keys in args to swap. Array arguments such as imageFiles are not listed,
    // because the loop puts in a plain string; an array with a bad element is tried after the
    // loop.
    std::vector<std::string> inputs, outputs;
  } rows[] = {
      {"media_get_video_dimensions", {{"videoFile", in.string()}}, {"videoFile"}, {}},
      {"media_get_video_metadata", {{"videoFile", in.string()}}, {"videoFile"}, {}},
      {"media_get_duration", {{"path", in.string()}}, {"path"}, {}},
      {"media_has_audio_stream", {{"videoFile", in.string()}}, {"videoFile"}, {}},
      {"media_extract_audio_track_to_wav", {{"videoFile", in.string()}, {"outputAudio", (out / "a.wav").string()}}, {"videoFile"}, {"outputAudio"}},
      {"media_change_audio_speed", {{"inputAudio", wav.string()}, {"outputAudio", (out / "b.wav").string()}, {"speedFactor", 2}},
       {"inputAudio"}, {"outputAudio"}},
      {"media_pad_audio_to_min_duration", {{"audioFile", wav.string()}, {"outputAudio", (out / "c.wav").string()}, {"minDuration", 1}},
       {"audioFile"}, {"outputAudio"}},
      {"media_trim_audio_to_duration", {{"audioFile", wav.string()}, {"outputAudio", (out / "d.wav").string()}, {"maxDuration", 0.2}},
       {"audioFile"}, {"outputAudio"}},
      {"media_merge_images_side_by_side", {{"leftImage", png.string()}, {"rightImage", png.string()}, {"outputImage", (out / "e.png").string()}},
       {"leftImage", "rightImage"}, {"outputImage"}},
      {"media_merge_images_contact_sheet", {{"imageFiles", Json::array({png.string(), png.string()})}, {"outputImage", (out / "f.png").string()}}, {}, {"outputImage"}},
      {"media_concat_videos", {{"videoFiles", Json::array({in.string()})}, {"outputFile", (out / "g.mp4").string()}}, {}, {"outputFile"}},
      {"media_apply_video_label", {{"inputVideo", in.string()}, {"outputVideo", (out / "h.mp4").string()}, {"text", "A"}, {"fontSize", 12}},
       {"inputVideo"}, {"outputVideo"}},
      {"media_extract_first_frame", {{"videoFile", in.string()}, {"outputImage", (out / "i.jpg").string()}}, {"videoFile"}, {"outputImage"}},
      {"media_extract_last_frame", {{"videoFile", in.string()}, {"outputImage", (out / "j.jpg").string()}}, {"videoFile"}, {"outputImage"}},
      {"media_pad_video_to_duration", {{"videoFile", in.string()}, {"targetDuration", 1}, {"minDuration", 0.1}}, {"videoFile"}, {}},
      {"media_trim_video_by_audio_duration", {{"videoFile", in.string()}, {"audioFile", wav.string()}}, {"videoFile", "audioFile"}, {}},
      {"media_create_reference_video_from_image_and_audio",
       {{"imageFile", png.string()}, {"audioFile", wav.string()}, {"outputVideo", (out / "k.mp4").string()}}, {"imageFile", "audioFile"}, {"outputVideo"}},
      {"media_merge_video_with_subtitles", {{"inputVideo", in.string()}, {"srtFile", srt.string()}, {"outputVideo", (out / "l.mp4").string()}},
       {"inputVideo", "srtFile"}, {"outputVideo"}},
      {"media_preprocess_video_for_concat", {{"inputVideo", in.string()}, {"srtFile", srt.string()}, {"outputVideo", (out / "m.mp4").string()}},
       {"inputVideo", "srtFile"}, {"outputVideo"}},
      {"media_preprocess_video_segments",
       {{"inputVideo", in.string()}, {"outputDir", out.string()}, {"outputFileStem", "n"}, {"segmentSeconds", 1}}, {"inputVideo"}, {"outputDir"}},
  };
  // A scheme in front of an existing file, a reachable address and a relative name.
  const std::vector<std::string> hostile_inputs{"file://" + sentinel.string(), http, "relative.mp4"};
  // The plain sentinel path is absolute and local, so it fails only for lying outside the
  // projects. The dotted one begins with the projects folder but resolves to home/outside/passwd,
  // which a comparison of leading text would let through.
  const std::vector<std::string> hostile_outputs{"file://" + sentinel.string(), http, sentinel.string(),
                                                 (env.dir() / ".." / ".." / "outside" / "passwd").string(), "out.wav"};
  for (const auto& row : rows) {
    auto refused = [&](const std::string& key, const std::string& value) {
      // A fresh copy each time, so the other arguments stay valid and the refusal can be put down
      // to this key.
      Json args = row.args;
      args[key] = value;
      auto r = call(row.command, args);
      EXPECT_EQ(r.exit_code, 1) << row.command << " " << key << "=" << value;
      // Exit code 1 alone would also fit a missing file or an ffmpeg error; the message prefix
      // shows that the path check refused it.
      EXPECT_TRUE(r.err.starts_with("路径非法: ")) << row.command << " " << key << "=" << value << ": " << r.err;
    };
    for (const auto& key : row.inputs)
      for (const auto& v : hostile_inputs) refused(key, v);
    // outputDir names a folder, so it gets its own pair: an address and an existing folder outside
    // the projects.
    for (const auto& key : row.outputs)
      for (const auto& v : key == "outputDir" ? std::vector<std::string>{http, (home / "outside").string()} : hostile_outputs)
        refused(key, v);
    // The same command with its own arguments still works.
    auto ok = call(row.command, row.args);
    // Without this control a row with a broken argument could go unnoticed behind its refusals.
    EXPECT_EQ(ok.exit_code, 0) << row.command << ": " << ok.err;
  }
  // Inputs taken as an array, and the one without an output argument that writes beside its input.
  auto list = call("media_concat_videos", Json{{"videoFiles", Json::array({in.string(), http})}, {"outputFile", (out / "o.mp4").string()}});
  EXPECT_TRUE(list.err.starts_with("路径非法: ")) << list.err;
  // A real, playable clip, so the refusal cannot come from a missing or broken input; what is
  // wrong is the place the frame would be written to.
  lumetra::testing::write_file(home / "outside" / "clip.mp4", lumetra::testing::read_file(in));
  auto beside = call("media_extract_first_frame", Json{{"videoFile", (home / "outside" / "clip.mp4").string()}});
  EXPECT_TRUE(beside.err.starts_with("路径非法: ")) << beside.err;

  // Runs after all the calls, each of which has been waited for, so a late write or connection by
  // a command is covered.
  EXPECT_EQ(lumetra::testing::read_file(sentinel), "sentinel");
  EXPECT_FALSE(listener.was_called()) << "ffmpeg opened an address";
  EXPECT_FALSE(fs::exists(home / "outside" / "clip_first_frame.jpg"));
}

}  // namespace
}  // namespace lumetra::media
