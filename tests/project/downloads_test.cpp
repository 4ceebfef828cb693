/*
 * Runs the download, video scan and open-path commands and checks their answers, the files left
 * behind and the log. Downloads go to a real HTTP server, a child process on the loopback address
 * that plays a scripted list of responses. The server notes the time of each request, which lets
 * the tests count attempts and measure the pauses between them. A server lives as long as its
 * object, so it has to be declared before the command that uses it.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "project_env.h"

namespace lumetra::project {
namespace {

namespace fs = std::filesystem;
using testing::ProjectEnv;
using lumetra::testing::read_file;
using lumetra::testing::write_file;

// The scripted HTTP server of the fixtures, on a free loopback port.
class ScriptedServer {
 public:
  // The server announces itself by writing its port to a file in dir, so each server needs a
  // directory of its own: a port file left by an earlier one would be taken at once.
  ScriptedServer(const fs::path& dir, std::vector<std::string> responses) : log_(dir / "requests.log") {
    fs::create_directories(dir);
    const auto port_file = dir / "port";
    const std::string script = std::string(LUMETRA_SOURCE_DIR) + "/tests/fixtures/project/scripted_http_server.py";
    std::vector<std::string> args{"python3", script, port_file.string(), log_.string()};
    for (auto& r : responses) args.push_back(r);
    // The argument strings are built before the fork; the child only collects pointers to them,
    // with the null at the end that execvp requires. If that call returns it has failed, and _exit
    // leaves without running the exit handlers or flushing the buffers copied from the parent.
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp("python3", argv.data());
      _exit(127);
    }
    // Waits up to 1200 × 25 ms, about 30 seconds, for the port file.
    for (int i = 0; i < 1200 && !fs::exists(port_file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    port_ = read_file(port_file);
    EXPECT_FALSE(port_.empty()) << "the scripted server did not start";
  }
  // Waiting after the signal reaps the child, so the server is really gone when the destructor
  // returns.
  ~ScriptedServer() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::string url(const std::string& path = "/file") const { return "http://127.0.0.1:" + port_ + path; }
  // Each log entry is a time and a path; the path is read only to get to the next time.
  std::vector<double> request_times() const {
    std::vector<double> out;
    std::istringstream in(read_file(log_));
    double t;
    std::string path;
    while (in >> t >> path) out.push_back(t);
    return out;
  }

 private:
  fs::path log_;
  pid_t pid_ = -1;
  std::string port_;
};

// The members are initialized in this order, so the project has been created before its folder is
// named.
struct DownloadEnv : ProjectEnv {
  std::string id = create("Dl");
  fs::path dir = root() / "Dl";
  std::string log() const { return read_file(home().config_dir() / "logs/Lumetra.log"); }
};

TEST(Downloads, RetriesTransientStatusesThenWritesOnce) {
  DownloadEnv env;
  ScriptedServer server(env.home().path(), {"503", "503", "200=video bytes"});
  write_file(env.dir / "output/videos/clip.mp4", "previous");
  auto path = env.ok("download_project_file",
                     {{"projectId", env.id}, {"relativePath", "output/videos/clip.mp4"}, {"url", " " + server.url() + " "}});
  EXPECT_EQ(path, (env.dir / "output/videos/clip.mp4").string());
  EXPECT_EQ(read_file(env.dir / "output/videos/clip.mp4"), "video bytes");
  // A single entry in the folder means that the target was replaced and no temporary file remains
  // beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(env.dir / "output/videos"), fs::directory_iterator()), 1);
  const auto times = server.request_times();
  ASSERT_EQ(times.size(), 3u);
  // The pause grows from about one second to about two; the bounds sit a tenth of a second lower
  // to allow for timing.
  EXPECT_GE(times[1] - times[0], 0.9);
  EXPECT_GE(times[2] - times[1], 1.9);
  const auto log = env.log();
  EXPECT_NE(log.find("下载项目文件失败，准备重试 1/5: 下载文件失败: HTTP 503 Service Unavailable"), std::string::npos) << log;
  EXPECT_NE(log.find("下载项目文件失败，准备重试 2/5: 下载文件失败: HTTP 503 Service Unavailable"), std::string::npos);
  EXPECT_EQ(log.find("准备重试 3/5"), std::string::npos);
}

// A 403 is final after one request, unlike the 404 in GivesUpAfterFiveAttemptsAndTenRedirects,
// which is tried again.
TEST(Downloads, ClientErrorsFailAtOnceAndLeaveTheTarget) {
  DownloadEnv env;
  ScriptedServer server(env.home().path(), {"403"});
  write_file(env.dir / "a.bin", "previous");
  EXPECT_EQ(env.err("download_project_file", {{"projectId", env.id}, {"relativePath", "a.bin"}, {"url", server.url()}}),
            "下载文件失败: HTTP 403 Forbidden");
  EXPECT_EQ(server.request_times().size(), 1u);
  EXPECT_EQ(read_file(env.dir / "a.bin"), "previous");
  EXPECT_EQ(env.log().find("准备重试"), std::string::npos);
}

TEST(Downloads, ABodyFarBeyondItsKindIsRefusedAndNothingIsLeft) {
  DownloadEnv env;
  ScriptedServer server(env.home().path(), {"200*80"});
  write_file(env.dir / "dl/pic.png", "previous");
  EXPECT_EQ(env.err("download_project_file", {{"projectId", env.id}, {"relativePath", "dl/pic.png"}, {"url", server.url()}}),
            "下载文件失败: 文件过大（超过 64 MiB）");
  EXPECT_EQ(server.request_times().size(), 1u) << "not retried";
  EXPECT_EQ(read_file(env.dir / "dl/pic.png"), "previous");
  EXPECT_EQ(std::distance(fs::directory_iterator(env.dir / "dl"), fs::directory_iterator()), 1) << "no temporary left";
}

TEST(Downloads, GivesUpAfterFiveAttemptsAndTenRedirects) {
  DownloadEnv env;
  {
    ScriptedServer server(env.home().path() / "missing-server", {"404"});
    EXPECT_EQ(env.err("download_project_file", {{"projectId", env.id}, {"relativePath", "m.bin"}, {"url", server.url()}}),
              "下载文件失败: HTTP 404 Not Found");
    // The first request counts as one of the five attempts, so the log goes from retry 1/5 to 4/5
    // and has no 5/5. The single scripted response serves all of them.
    EXPECT_EQ(server.request_times().size(), 5u);
    const auto log = env.log();
    EXPECT_NE(log.find("准备重试 4/5: 下载文件失败: HTTP 404 Not Found"), std::string::npos) << log;
    EXPECT_EQ(log.find("准备重试 5/5"), std::string::npos);
  }
  ScriptedServer loop(env.home().path() / "loop-server", {"302>/file"});
  EXPECT_EQ(env.err("download_project_file", {{"projectId", env.id}, {"relativePath", "m.bin"}, {"url", loop.url()}}),
            "下载文件失败: Maximum (10) redirects followed");
  // The first request plus ten followed redirects make 11. A larger number would mean that the
  // redirect error had been retried.
  EXPECT_EQ(loop.request_times().size(), 11u);
  EXPECT_FALSE(fs::exists(env.dir / "m.bin"));
}

TEST(Downloads, OnlyWebAddressesAreFetched) {
  DownloadEnv env;
  // The responses are used up in order across the calls. The file: address is refused without a
  // request, so the second call gets the redirect to file:, and the third gets the redirect to /ok
  // and then the body.
  ScriptedServer server(env.home().path(), {"302>file:///etc/passwd", "302>/ok", "200=fine"});
  EXPECT_EQ(env.err("download_project_file", {{"projectId", env.id}, {"relativePath", "p.txt"}, {"url", "file:///etc/passwd"}}),
            "下载文件失败: Unsupported protocol: file");
  EXPECT_EQ(env.err("download_project_file", {{"projectId", env.id}, {"relativePath", "p.txt"}, {"url", server.url()}}),
            "下载文件失败: Unsupported protocol: file");
  EXPECT_FALSE(fs::exists(env.dir / "p.txt"));
  // A relative redirect to the same server is followed.
  EXPECT_EQ(env.ok("download_project_file", {{"projectId", env.id}, {"relativePath", "p.txt"}, {"url", server.url()}}),
            (env.dir / "p.txt").string());
  EXPECT_EQ(read_file(env.dir / "p.txt"), "fine");
}

TEST(Downloads, ArgumentChecksComeFirst) {
  DownloadEnv env;
  EXPECT_EQ(env.err("download_project_file", {{"projectId", env.id}, {"relativePath", "new/dir/x.png"}, {"url", "  "}}),
            "下载文件失败: URL 不能为空");
  // The target's parent folders are made before the URL is checked, so they exist although the
  // download was refused.
  EXPECT_TRUE(fs::is_directory(env.dir / "new/dir"));
  EXPECT_EQ(env.err("download_project_file", {{"projectId", env.id}, {"relativePath", "a/../x"}, {"url", "http://127.0.0.1:9/"}}),
            "相对路径非法: a/../x");
  // The unknown project is reported first, although the URL is unusable too.
  EXPECT_EQ(env.err("download_project_file", {{"projectId", "nope"}, {"relativePath", "x"}, {"url", "x"}}), "项目不存在: nope");
}

TEST(LocalVideos, ScanOrderAndLinkLoops) {
  ProjectEnv env;
  const auto d = env.home().path() / "videos";
  // Extensions match in either case. ".mov" is left out because a name that only starts with a dot
  // has no extension. The order ignores case: by bytes, "Z.webm" would come before "a.MP4".
  for (const char* f : {"a.MP4", "b.txt", ".mov", "sub/c.mkv", "sub/d.MPEG", "Z.webm"}) write_file(d / f, "x");
  // The link points back to the scanned folder; following it would list the same videos again or
  // never end.
  fs::create_directory_symlink(d, d / "sub/loop");
  const auto found = env.ok("scan_local_video_files", {{"directoryPath", " " + d.string() + " "}});
  EXPECT_EQ(found, Json({(d / "a.MP4").string(), (d / "sub/c.mkv").string(), (d / "sub/d.MPEG").string(), (d / "Z.webm").string()}));
  EXPECT_EQ(env.ok("scan_local_video_files", {{"directoryPath", "  "}}), Json::array());
  EXPECT_EQ(env.err("scan_local_video_files", {{"directoryPath", (d / "none").string()}}),
            "本地文件夹不存在: " + (d / "none").string());
  EXPECT_EQ(env.err("scan_local_video_files", {{"directoryPath", (d / "b.txt").string()}}),
            "本地路径不是文件夹: " + (d / "b.txt").string());
}

TEST(LocalPaths, OpenHandsThePathToTheOpener) {
  ProjectEnv env;
  const auto record = env.home().path() / "record.jsonl";
  EXPECT_EQ(env.err("open_local_path", {{"path", "  "}}), "路径不能为空");
  // The path is not checked for existence: the missing one also answers true and reaches the
  // opener.
  for (const std::string& p : {env.home().path().string(), std::string("/does/not/exist")}) {
    auto r = lumetra::testing::invoke("open_local_path", Json{{"path", " " + p + " "}}.dump(),
                                      {{"LUMETRA_HEADLESS_RECORD", record.string()}});
    EXPECT_EQ(r.out, "true") << r.err;
  }
  const auto seen = read_file(record);
  EXPECT_NE(seen.find("\"/does/not/exist\""), std::string::npos) << seen;
}

}  // namespace
}  // namespace lumetra::project
