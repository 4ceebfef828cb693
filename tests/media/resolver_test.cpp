/*
 * Writes stub tools as shell scripts into a temporary home, points PATH and LUMETRA_FFMPEG_DIR at
 * them and checks which one MediaToolResolver picks, remembers or passes over. The variables have
 * to be set before the lookup, and ScopedEnv puts them back afterwards because they belong to the
 * whole process. Each resolver() call makes a new object, yet lookups share a cache, so the cache
 * tests work across objects. The runner tests cover the error texts, and the last test repeats the
 * main cases through lumetra-invoke.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "media/process.h"
#include "media/tools.h"
#include "media_fixtures.h"

namespace lumetra::media::tools {
namespace {

namespace fs = std::filesystem;
using testing::write_script;

// Succeeds on "-version", which is what makes a candidate acceptable; any other call prints "ran".
const char* kOk = "if [ \"$1\" = -version ]; then echo stub; exit 0; fi\necho ran\n";

// Sets a variable, or removes it when given nullopt, and restores the earlier state on leaving the
// scope. Nested uses unwind in reverse order, so the outermost value comes back last.
struct ScopedEnv {
  std::string name;
  std::optional<std::string> old;
  ScopedEnv(std::string n, std::optional<std::string> value) : name(std::move(n)) {
    // Copied into a string at once, because the pointer from getenv may not survive the setenv
    // below. An empty old means the variable was unset, which differs from set but empty.
    if (const char* v = std::getenv(name.c_str())) old = v;
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
  ~ScopedEnv() {
    if (old) setenv(name.c_str(), old->c_str(), 1);
    else unsetenv(name.c_str());
  }
};

// Each test gets its own TestHome. root() plays the configuration directory and other() any place
// outside it; both are mere names until a test writes into them.
class Resolver : public ::testing::Test {
 protected:
  lumetra::testing::TestHome home;
  fs::path root() const { return home.path() / "root"; }
  fs::path other() const { return home.path() / "other"; }
  // fixed holds the last-resort folders; it is empty by default so that tools installed on the
  // machine cannot slip in.
  MediaToolResolver resolver(std::vector<std::string> fixed = {}) const {
    return MediaToolResolver({root()}, std::move(fixed));
  }
};

TEST_F(Resolver, SearchOrderAndAcceptance) {
  const ScopedEnv no_override("LUMETRA_FFMPEG_DIR", std::nullopt);
  // Replaces PATH entirely. The stubs still start, as their first line names /bin/sh by its full
  // path.
  const ScopedEnv path("PATH", (other() / "bin").string());
  // The configuration directory's copy wins over one on PATH.
  write_script(other() / "bin" / "ffmpeg", kOk);
  write_script(root() / "tools" / "ffmpeg" / "ffmpeg", kOk);
  EXPECT_EQ(resolver().find_tool("ffmpeg"), fs::canonical(root() / "tools" / "ffmpeg" / "ffmpeg"));

  // Without execute bits, or failing "-version", a candidate is passed over.
  write_script(root() / "tools" / "ffmpeg" / "ffprobe", kOk);
  // Takes away the execute bits that write_script sets.
  fs::permissions(root() / "tools" / "ffmpeg" / "ffprobe", fs::perms::owner_read | fs::perms::owner_write);
  // Executable but failing its check, so the search has to go on to the .exe name in the same
  // folder.
  write_script(root() / "tools" / "ffmpeg" / "bin" / "ffprobe", "exit 1\n");
  write_script(root() / "tools" / "ffmpeg" / "bin" / "ffprobe.exe", kOk);
  EXPECT_EQ(resolver().find_tool("ffprobe"), fs::canonical(root() / "tools" / "ffmpeg" / "bin" / "ffprobe.exe"));
}

TEST_F(Resolver, OverrideFolderIsTrimmedAndSearchedFirst) {
  write_script(other() / "ffmpeg", kOk);
  write_script(root() / "ffmpeg", kOk);
  const ScopedEnv path("PATH", std::nullopt);
  {
    // The blanks on both sides must be trimmed, or no such folder would be found.
    const ScopedEnv dir("LUMETRA_FFMPEG_DIR", "  " + other().string() + "  ");
    EXPECT_EQ(resolver().find_tool("ffmpeg"), fs::canonical(other() / "ffmpeg"));
  }
  {
    // A blank value counts as unset. The tool found in the block above still exists, so this also
    // shows that a changed override does not get the earlier cached answer.
    const ScopedEnv blank("LUMETRA_FFMPEG_DIR", "   ");
    EXPECT_EQ(resolver().find_tool("ffmpeg"), fs::canonical(root() / "ffmpeg"));
    // Both resolvers have the same folders, so the keys differ by the tool name alone.
    EXPECT_NE(resolver().cache_key("ffmpeg"), MediaToolResolver({root()}, {}).cache_key("ffprobe"));
  }
}

TEST_F(Resolver, PathTriesBareNamesInEveryEntryBeforeExe) {
  const ScopedEnv no_override("LUMETRA_FFMPEG_DIR", std::nullopt);
  write_script(other() / "a" / "ffmpeg.exe", kOk);
  write_script(other() / "b" / "ffmpeg", kOk);
  // The folder with ffmpeg.exe comes first on PATH, yet the bare name in the second one wins: all
  // entries are tried without the suffix before any is tried with it.
  const ScopedEnv path("PATH", (other() / "a").string() + ":" + (other() / "b").string());
  EXPECT_EQ(resolver().find_tool("ffmpeg"), fs::canonical(other() / "b" / "ffmpeg"));
}

TEST_F(Resolver, SymlinkOnPathYieldsTargetAndFixedFoldersComeLast) {
  const ScopedEnv no_override("LUMETRA_FFMPEG_DIR", std::nullopt);
  // The target has another name than the tool, so the expected path can only come from following
  // the link.
  const auto real = write_script(other() / "real" / "ffprobe-5", kOk);
  fs::create_directories(other() / "link");
  fs::create_symlink(real, other() / "link" / "ffprobe");
  {
    const ScopedEnv path("PATH", (other() / "link").string());
    EXPECT_EQ(resolver().find_tool("ffprobe"), fs::canonical(real));
  }
  const ScopedEnv no_path("PATH", std::nullopt);
  write_script(other() / "fixed" / "ffmpeg", kOk);
  // With PATH unset and nothing under root(), the fixed folder is all that is left; its trailing
  // slash must not matter.
  EXPECT_EQ(resolver({(other() / "fixed").string() + "/"}).find_tool("ffmpeg"), fs::canonical(other() / "fixed" / "ffmpeg"));
}

TEST_F(Resolver, CacheIsDroppedWhenTheToolVanishes) {
  const ScopedEnv no_override("LUMETRA_FFMPEG_DIR", std::nullopt);
  const ScopedEnv path("PATH", (other() / "bin").string());
  write_script(root() / "ffmpeg", kOk);
  write_script(other() / "bin" / "ffmpeg", kOk);
  EXPECT_EQ(resolver().find_tool("ffmpeg"), fs::canonical(root() / "ffmpeg"));
  // A tool put earlier in the order later is not picked up while the cached one still runs.
  write_script(root() / "tools" / "ffmpeg" / "ffmpeg", kOk);
  EXPECT_EQ(resolver().find_tool("ffmpeg"), fs::canonical(root() / "ffmpeg"));
  // A cached path is checked before reuse, so removing the file forces a new search.
  fs::remove(root() / "ffmpeg");
  // This copy has to go too, or the new search would stop at it before reaching PATH.
  fs::remove(root() / "tools" / "ffmpeg" / "ffmpeg");
  EXPECT_EQ(resolver().find_tool("ffmpeg"), fs::canonical(other() / "bin" / "ffmpeg"));
}

TEST_F(Resolver, CallersThatMissTogetherShareOneSearch) {
  const ScopedEnv no_override("LUMETRA_FFMPEG_DIR", std::nullopt);
  const ScopedEnv path("PATH", std::nullopt);
  const fs::path checks = home.path() / "checks.txt";
  // Each "-version" check leaves one line in the file, and the pause keeps the first search open
  // while the other threads arrive.
  write_script(root() / "ffprobe", "if [ \"$1\" = -version ]; then echo check >> '" + checks.string() + "'; sleep 0.2; exit 0; fi\n");
  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i) {
    // Every thread uses its own resolver object, so the waiting must be arranged in state the
    // objects share.
    callers.emplace_back([&] { EXPECT_EQ(resolver().find_tool("ffprobe"), fs::canonical(root() / "ffprobe")); });
  }
  for (auto& t : callers) t.join();
  std::ifstream in(checks);
  // One line for four callers: a single check ran and the others took its result.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "check\n");
}

TEST_F(Resolver, NotFoundMessagesAndNoProcessStarted) {
  const ScopedEnv no_override("LUMETRA_FFMPEG_DIR", std::nullopt);
  const ScopedEnv path("PATH", std::nullopt);
  auto ffmpeg = resolver().find_ffmpeg();
  ASSERT_FALSE(ffmpeg);
  EXPECT_EQ(ffmpeg.error(), "找不到 ffmpeg，请安装 ffmpeg 或将其放到 tools/ffmpeg 目录");
  auto ffprobe = resolver().find_ffprobe();
  ASSERT_FALSE(ffprobe);
  EXPECT_EQ(ffprobe.error(), "找不到 ffprobe，请安装 ffmpeg/ffprobe 或将其放到 tools/ffmpeg 目录");
  // The runner passes on the lookup's message unchanged, which shows it stopped before trying to
  // start anything.
  auto run = process::FfmpegRunner(resolver()).run_ffmpeg({"-version"});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), ffmpeg.error());
}

TEST_F(Resolver, RunnerWordsFailures) {
  const ScopedEnv no_override("LUMETRA_FFMPEG_DIR", std::nullopt);
  const ScopedEnv path("PATH", std::nullopt);
  // The blanks and the newline around "boom" are trimmed in the message expected below.
  write_script(root() / "ffmpeg", "if [ \"$1\" = -version ]; then exit 0; fi\nprintf '  boom \\n' >&2\nexit 1\n");
  // Writes to stderr yet exits 0, so the warning must not turn up in the result. The octal 377 is
  // byte 0xFF, which is not valid UTF-8.
  write_script(root() / "ffprobe",
               "if [ \"$1\" = -version ]; then exit 0; fi\nprintf 'warn\\n' >&2\nprintf 'a\\377b'\n");
  const process::FfmpegRunner runner(resolver());
  auto failed = runner.run_ffmpeg({"-i", "x"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "媒体处理命令失败: exit status: 1\nboom");
  auto ok = runner.run_ffprobe({});
  ASSERT_TRUE(ok);
  // The bad byte becomes U+FFFD, three bytes in UTF-8. The literal is split because a "b" right
  // after \xBD would be read as a further hex digit.
  EXPECT_EQ(*ok, "a\xEF\xBF\xBD" "b");
  // run_tool takes a path and does no lookup, so here the start itself fails and the system's
  // error is worded.
  auto missing = process::run_tool(root() / "gone", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "执行命令失败: " + (root() / "gone").string() + ": No such file or directory (os error 2)");
}

TEST(ResolverCommand, ToolPathsAndStubFailureThroughInvoke) {
  const testing::MediaEnv env;
  const fs::path stub = env.dir() / "stub";
  write_script(stub / "ffmpeg", kOk);
  write_script(stub / "ffprobe", "if [ \"$1\" = -version ]; then exit 0; fi\nprintf '  boom \\n' >&2\nexit 1\n");
  // The override is handed to the invoked run alone; this process's own environment stays as it
  // was.
  auto paths = env.invoke("media_get_tool_paths", Json::object(), {{"LUMETRA_FFMPEG_DIR", stub.string()}});
  ASSERT_EQ(paths.exit_code, 0) << paths.err;
  EXPECT_EQ(paths.out, util::dump_compact(Json{{"ffmpeg", fs::canonical(stub / "ffmpeg").string()},
                                               {"ffprobe", fs::canonical(stub / "ffprobe").string()}}));
  // The file has to exist, but its content does not matter, as the stub fails on any call other
  // than "-version".
  lumetra::testing::write_file(env.dir() / "a.mp4", "x");
  auto boom = env.invoke("media_get_duration", Json{{"path", (env.dir() / "a.mp4").string()}},
                         {{"LUMETRA_FFMPEG_DIR", stub.string()}});
  EXPECT_EQ(boom.exit_code, 1);
  EXPECT_EQ(boom.err, "媒体处理命令失败: exit status: 1\nboom");

}

}  // namespace
}  // namespace lumetra::media::tools
