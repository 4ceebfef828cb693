#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "media/probe.h"
#include "media/tools.h"
#include "media_fixtures.h"
#include "process_limiter.h"

namespace lumetra::process_limiter {
namespace {

namespace fs = std::filesystem;
using media::testing::write_script;

TEST(ProcessLimiter, SettingValues) {
  struct Case {
    std::optional<std::string_view> raw;
    std::uint32_t limit;
  } limits[] = {{std::nullopt, 2}, {"0", 1},   {"17", 16}, {"+4", 4}, {" 3 ", 3}, {"-1", 2},
                {"abc", 2},        {"", 2},    {"3.5", 2}, {"+", 2},  {"99999999999999999999", 2},
                {"16", 16},        {"\t5\n", 5}};
  for (const auto& c : limits) {
    EXPECT_EQ(limit_from_setting(c.raw), c.limit) << (c.raw ? std::string(*c.raw) : "unset");
  }
  EXPECT_EQ(gap_from_setting(std::nullopt).count(), 500);
  EXPECT_EQ(gap_from_setting("0").count(), 0);
  EXPECT_EQ(gap_from_setting("20000").count(), 10000);
  EXPECT_EQ(gap_from_setting("letters").count(), 500);
  EXPECT_EQ(gap_from_setting("+250").count(), 250);
  EXPECT_EQ(gap_from_setting(std::string_view("\xff", 1)).count(), 500);
}

TEST(ProcessLimiter, PermitIsReleasedOnceAndWhenTheStartFails) {
  MediaProcessLimiter limiter(1, std::chrono::milliseconds(0));
  {
    ProcessPermit a = limiter.acquire();
    ProcessPermit b = std::move(a);
    EXPECT_EQ(limiter.running(), 1u);
  }
  EXPECT_EQ(limiter.running(), 0u);

  // A vanished executable: the global permit comes back at once and the next run goes ahead.
  auto missing = run_hidden_command_output({"/nonexistent/ffmpeg", {"-version"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().value(), ENOENT);
  EXPECT_EQ(global_limiter().running(), 0u);
}

TEST(ProcessLimiter, CapturesBothStreamsCompletelyAndReportsSignals) {
  const lumetra::testing::TestHome home;
  const auto script = write_script(home.path() / "noisy",
                                   "head -c 300000 /dev/zero | tr '\\0' 'o'\n"
                                   "head -c 200000 /dev/zero | tr '\\0' 'e' >&2\n"
                                   "read line && echo got-input\n"
                                   "exit 3\n");
  auto out = run_hidden_command_output({script.string(), {}});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->stdout_bytes.size(), 300000u);
  EXPECT_EQ(out->stderr_bytes.size(), 200000u);
  EXPECT_EQ(out->status.text(), "exit status: 3");

  const auto killer = write_script(home.path() / "killer", "kill -9 $$\n");
  auto killed = run_hidden_command_output({killer.string(), {}});
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->status.text(), "signal: 9 (SIGKILL)");
}

bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';  // a zombie is dead
}

TEST(ProcessLimiter, ChildrenDieWithTheProcessThatStartedThem) {
  const lumetra::testing::TestHome home;
  const auto pid_file = home.path() / "child.pid";
  const auto script = write_script(home.path() / "long", "echo $$ > '" + pid_file.string() + "'\nexec sleep 60\n");
  EXPECT_EQ(run_silent({(home.path() / "missing").string(), {}}).error(), std::errc::no_such_file_or_directory);
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    (void)run_silent({script.string(), {}});
    ::_exit(0);
  }
  pid_t child = 0;
  for (int i = 0; i < 200 && child == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::ifstream in(pid_file);
    in >> child;
  }
  ASSERT_GT(child, 0);
  ::kill(parent, SIGKILL);
  ::waitpid(parent, nullptr, 0);
  bool gone = false;
  for (int i = 0; i < 200 && !(gone = process_gone(child)); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_TRUE(gone) << "the child outlived its parent";
  if (!gone) ::kill(child, SIGKILL);
}

// With the default limit and gap: the second start waits for the gap, the third for a free slot.
TEST(ProcessLimiter, ConcurrentProbesArePacedByGapAndLimit) {
  const lumetra::testing::TestHome home;
  unsetenv("LUMETRA_MEDIA_PROCESS_LIMIT");
  unsetenv("LUMETRA_MEDIA_PROCESS_START_GAP_MS");
  const fs::path tools = home.path() / "stub";
  const fs::path stamps = home.path() / "stamps";
  write_script(tools / "ffprobe",
               "if [ \"$1\" = -version ]; then exit 0; fi\n"
               "start=$(date +%s.%N)\nsleep 1\n"
               "echo \"$start $(date +%s.%N)\" >> '" + stamps.string() + "'\n"
               "echo 1.0\n");
  setenv("LUMETRA_FFMPEG_DIR", tools.c_str(), 1);
  const fs::path media_file = home.path() / "a.wav";
  lumetra::testing::write_file(media_file, "x");

  ASSERT_TRUE(media::tools::MediaToolResolver::make_default().find_ffprobe());  // warms the cache
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] { EXPECT_TRUE(media::probe::get_media_duration(media_file)); });
  }
  for (auto& t : threads) t.join();
  unsetenv("LUMETRA_FFMPEG_DIR");

  // Each run's start and end, in start order.
  std::ifstream in(stamps);
  std::vector<std::pair<double, double>> runs;
  for (double start, end; in >> start >> end;) runs.emplace_back(start, end);
  ASSERT_EQ(runs.size(), 3u);
  std::sort(runs.begin(), runs.end());
  // The stamps are taken by the scripts once their shells are up, so each lags its start by a
  // loaded machine's jitter: the second's bounds only tell a 500 ms gap from none and from two; the
  // third's are timed from the end of a run (a sleeping script's end moves with the load as well).
  const double second = runs[1].first - runs[0].first;
  EXPECT_GT(second, 0.3);
  EXPECT_LT(second, 0.9);
  // The third starts once a slot frees (a run ends), and soon after.
  const double freed = std::min(runs[0].second, runs[1].second);
  EXPECT_GT(runs[2].first, freed);
  EXPECT_LT(runs[2].first - freed, 0.45);
}

}  // namespace
}  // namespace lumetra::process_limiter
