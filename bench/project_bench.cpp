// Project workspace benchmarks.
// - list_projects over 1,000 projects against reading the same 1,000 configuration files raw:
//   the counter "ratio" is list time / raw read time (goal: at most 3).
// - splitting a 5 MB script into part files: the counter "ms_per_MB" (goal: under 40).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "project/list.h"
#include "project/record.h"
#include "project/script_split.h"
#include "settings.h"

using namespace lumetra;
namespace fs = std::filesystem;

namespace {

// A throw-away home with the given number of projects; HOME and friends point into it.
struct BenchHome {
  fs::path root;
  explicit BenchHome(int projects) {
    std::string tmpl = (fs::temp_directory_path() / "lumetra-bench-XXXXXX").string();
    root = mkdtemp(tmpl.data());
    setenv("HOME", root.c_str(), 1);
    setenv("LUMETRA_TEST_HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root / ".local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / ".xdg-config").c_str(), 1);
    settings::reset_cache_for_tests();
    for (int i = 0; i < projects; ++i) {
      project::ProjectRecord r;
      r.projectName = "Project " + std::to_string(i);
      r.id = project::random_project_id();
      r.projectType = "精品流程-手搓模式";
      r.projectMode = "解说模式";
      r.videoResolution = project::default_resolution();
      r.style = project::default_project_style();
      r.scriptLanguage = "中文剧本";
      r.projectPath = (project::projects_root_dir() / r.projectName).string();
      r.createdAt = project::project_timestamp();
      (void)project::write_project_config_file(r);
    }
  }
  ~BenchHome() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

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

void BM_ListProjectsVsRawRead(benchmark::State& state) {
  BenchHome home(1000);
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(project::projects_root_dir())) files.push_back(e.path() / "project_config.json");
  double list_seconds = 0, raw_seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto list = project::load_project_records();
    const auto t1 = std::chrono::steady_clock::now();
    auto bytes = read_raw(files);
    const auto t2 = std::chrono::steady_clock::now();
    if (!list || list->size() != 1000) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(bytes);
    list_seconds += std::chrono::duration<double>(t1 - t0).count();
    raw_seconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.counters["raw_ms"] = benchmark::Counter(raw_seconds * 1000 / static_cast<double>(state.iterations()));
  state.counters["ratio"] = raw_seconds > 0 ? list_seconds / raw_seconds : 0;
}
BENCHMARK(BM_ListProjectsVsRawRead)->UseManualTime()->Unit(benchmark::kMillisecond);

std::string script_of(std::size_t bytes) {
  const std::string paragraph =
      "　　夜色笼罩着这座古老的城市，街道两旁的灯笼在风中摇曳。主角缓缓走过石板路，回想起多年前的那个夏天。"
      "He said \"don't stop-motion\" and laughed.\n\n";
  std::string out;
  out.reserve(bytes + paragraph.size());
  while (out.size() < bytes) out += paragraph;
  return out;
}

void BM_SplitScript5MB(benchmark::State& state) {
  BenchHome home(0);
  project::ProjectRecord r;
  r.projectName = "Bench";
  r.id = project::random_project_id();
  r.projectPath = (project::projects_root_dir() / "Bench").string();
  (void)project::ensure_project_structure(r.projectPath);
  const std::string script = script_of(5 * 1024 * 1024);
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto result = project::process_script_content_with_split_options(r, script, false, std::nullopt, std::nullopt,
                                                                     std::nullopt);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!result) state.SkipWithError(result.error().c_str());
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * script.size()));
  state.counters["ms_per_MB"] = seconds * 1000.0 / (static_cast<double>(state.iterations()) * 5.0);
}
BENCHMARK(BM_SplitScript5MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
