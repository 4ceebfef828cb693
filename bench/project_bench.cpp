// Project workspace benchmarks, each through the real command dispatcher:
// - the whole list_projects command over 1,000 and 10,000 projects (listing, JSON answer and its
//   dump, as the bridge sends it) against reading the same configuration files raw: the listing
//   cannot answer before it has read them, so that read is its floor. The two alternate per
//   iteration, the order flipped every pair; "ratio" is the median of the per-pair ratios, with
//   their range (goal: at most 3 at 10,000), and "list_us_per_project" shows whether the listing
//   grows linearly from 1,000 to 10,000.
// - importing a 5 MB script file (read, split into part files, written) in a fresh process, as the
//   first import after start: "ms_per_MB" is the median over fresh child processes (goal: under 40).
// Build with the release preset (no sanitizer): cmake --preset release && cmake --build --preset
// release --target bench_project; run build/release/bench/bench_project.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "commands/table.h"
#include "project/list.h"
#include "project/record.h"
#include "settings.h"
#include "util/json.h"
#include "util/reply.h"

using namespace lumetra;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kScriptBytes = 5 * 1024 * 1024;

void point_home_at(const fs::path& root) {
  setenv("HOME", root.c_str(), 1);
  setenv("LUMETRA_TEST_HOME", root.c_str(), 1);
  setenv("XDG_DATA_HOME", (root / ".local/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / ".xdg-config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root / ".cache").c_str(), 1);
  settings::reset_cache_for_tests();
}

project::ProjectRecord make_project(const std::string& name) {
  project::ProjectRecord r;
  r.projectName = name;
  r.id = project::random_project_id();
  r.projectType = "精品流程-手搓模式";
  r.projectMode = "解说模式";
  r.videoResolution = project::default_resolution();
  r.style = project::default_project_style();
  r.scriptLanguage = "中文剧本";
  r.projectPath = (project::projects_root_dir() / r.projectName).string();
  r.createdAt = project::project_timestamp();
  (void)project::write_project_config_file(r);
  return r;
}

// A throw-away home with the given number of projects; HOME and friends point into it.
struct BenchHome {
  fs::path root;
  explicit BenchHome(int projects) {
    std::string tmpl = (fs::temp_directory_path() / "lumetra-bench-XXXXXX").string();
    root = mkdtemp(tmpl.data());
    point_home_at(root);
    for (int i = 0; i < projects; ++i) make_project("Project " + std::to_string(i));
  }
  ~BenchHome() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

const commands::Dispatcher& dispatcher() {
  static const commands::Dispatcher d(commands::build_command_table());
  return d;
}

commands::Answer call(const std::string& name, Json args) {
  std::promise<commands::Answer> promise;
  auto future = promise.get_future();
  dispatcher().invoke(commands::Call{name, std::move(args)}, [&promise](commands::Answer a) { promise.set_value(std::move(a)); });
  return future.get();
}

// The answer as the bridge sends it to the page.
std::string reply_text(const commands::Answer& a) { return util::dump_reply(a); }

std::size_t read_raw(const std::vector<fs::path>& files) {
  std::size_t total = 0;
  char buf[16384];
  for (const auto& f : files) {
    const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) total += static_cast<std::size_t>(n);
    ::close(fd);
  }
  return total;
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double median(std::vector<double> xs) {
  if (xs.empty()) return 0;
  std::sort(xs.begin(), xs.end());
  const std::size_t n = xs.size();
  return n % 2 ? xs[n / 2] : (xs[n / 2 - 1] + xs[n / 2]) / 2;
}

void BM_ListProjectsCommandVsRawRead(benchmark::State& state) {
  BenchHome home(static_cast<int>(state.range(0)));
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(project::projects_root_dir())) files.push_back(e.path() / "project_config.json");
  std::vector<double> list_s, raw_s, ratios;
  bool raw_first = true;
  for (auto _ : state) {
    double raw = 0, list = 0;
    std::size_t bytes = 0;
    commands::Answer answer;
    std::string text;
    auto time_raw = [&] {
      const auto t0 = Clock::now();
      bytes = read_raw(files);
      raw = seconds_since(t0);
    };
    auto time_list = [&] {
      const auto t0 = Clock::now();
      answer = call("list_projects", Json::object());
      text = reply_text(answer);
      list = seconds_since(t0);
    };
    if (raw_first) {
      time_raw();
      time_list();
    } else {
      time_list();
      time_raw();
    }
    raw_first = !raw_first;
    if (!answer || answer->size() != files.size()) {
      state.SkipWithError("listing failed");
      return;
    }
    benchmark::DoNotOptimize(bytes);
    benchmark::DoNotOptimize(text.data());
    state.SetIterationTime(list);
    list_s.push_back(list);
    raw_s.push_back(raw);
    ratios.push_back(list / raw);
  }
  state.counters["list_ms"] = median(list_s) * 1000;
  state.counters["raw_ms"] = median(raw_s) * 1000;
  state.counters["list_us_per_project"] = median(list_s) * 1e6 / static_cast<double>(files.size());
  state.counters["ratio"] = median(ratios);
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
}
BENCHMARK(BM_ListProjectsCommandVsRawRead)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
// Enough pairs at 10,000 for a median that one slow pair on a busy machine cannot move.
BENCHMARK(BM_ListProjectsCommandVsRawRead)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

std::string script_of(std::size_t bytes) {
  const std::string paragraph =
      "　　夜色笼罩着这座古老的城市，街道两旁的灯笼在风中摇曳。主角缓缓走过石板路，回想起多年前的那个夏天。"
      "He said \"don't stop-motion\" and laughed.\n\n";
  std::string out;
  out.reserve(bytes + paragraph.size());
  while (out.size() < bytes) out += paragraph;
  return out;
}

// Child: one import of the script file, timed inside this fresh process from the command call to
// its answer; prints the seconds and the number of files written.
int run_import_child() {
  const fs::path root = std::getenv("LUMETRA_BENCH_HOME");
  point_home_at(root);
  const auto t0 = Clock::now();
  const auto answer = call("import_project_script_file", Json{{"projectId", std::getenv("LUMETRA_BENCH_PROJECT")},
                                                             {"sourceFilePath", (root / "script.txt").string()},
                                                             {"appendMode", false}});
  const double s = seconds_since(t0);
  if (!answer) {
    std::printf("error %s\n", answer.error().c_str());
    return 1;
  }
  std::printf("%.6f %zu\n", s, (*answer)["savedCount"].get<std::size_t>());
  return 0;
}

void BM_ImportScript5MBFreshProcess(benchmark::State& state) {
  BenchHome home(0);
  const auto record = make_project("Bench");
  {
    std::ofstream(home.root / "script.txt", std::ios::binary) << script_of(kScriptBytes);
  }
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string cmd = "LUMETRA_BENCH_CHILD=import LUMETRA_BENCH_HOME='" + home.root.string() +
                          "' LUMETRA_BENCH_PROJECT='" + record.id + "' '" + self + "' 2>/dev/null";
  std::vector<double> import_s, process_s;
  std::size_t parts = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    FILE* p = popen(cmd.c_str(), "r");
    char buf[512] = {0};
    const bool got = p && std::fgets(buf, sizeof buf, p) != nullptr;
    const int rc = p ? pclose(p) : -1;
    const double whole = seconds_since(t0);
    char* end = nullptr;
    const double s = std::strtod(buf, &end);
    if (!got || rc != 0 || end == buf) {
      state.SkipWithError(got ? buf : "import child failed");
      return;
    }
    parts = std::strtoul(end, nullptr, 10);
    state.SetIterationTime(s);
    import_s.push_back(s);
    process_s.push_back(whole);
  }
  const double mb = static_cast<double>(kScriptBytes) / (1024 * 1024);
  state.counters["files"] = static_cast<double>(parts);
  state.counters["child_process_ms"] = median(process_s) * 1000;
  state.counters["ms_per_MB"] = median(import_s) * 1000 / mb;
}
BENCHMARK(BM_ImportScript5MBFreshProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

int main(int argc, char** argv) {
  if (const char* child = std::getenv("LUMETRA_BENCH_CHILD")) {
    const std::string mode = child;
    if (mode == "import") {
      const int rc = run_import_child();
      std::fflush(stdout);
      std::_Exit(rc);
    }
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::fflush(stdout);
  std::_Exit(0);
}
