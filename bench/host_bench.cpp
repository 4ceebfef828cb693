// The desktop host against a bare WebKitGTK window (bench_bare_webview: a separate small program that
// links GTK and WebKitGTK only) showing the same front-end build, and command round trips from the
// page. The host side is bench_host_app, the process entry's start-up in a program of its own.
//
// Start-up and memory. Target: the first view the member sees (the sign-in view, painted) <= 1.10x
// the bare window's, per pair, and the UI process 2 s later <= 1.10x; the web processes' memory is
// printed beside it. Anchor: the bare window loads the same build from the same kind of scheme and
// paints the same sign-in view with none of our code in its UI process, so it is the floor of that
// work; the host adds only its own start-up, bridge and checks.
// Needs a display: xvfb-run -a build/release/bench/bench_host (release preset: no sanitizer).
// Each measurement runs in a fresh child process; bare and host runs alternate. The update check a
// window starts goes to a closed loopback proxy: no traffic leaves the machine.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "util/json.h"

namespace fs = std::filesystem;
using namespace lumetra;

namespace {

double now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// Resident kB per mapping name ("[heap]", a library's path, "[anon]" for unnamed mappings).
using MemoryMap = std::map<std::string, long>;

MemoryMap read_smaps(const fs::path& file) {
  MemoryMap out;
  std::ifstream in(file);
  std::string line, name;
  while (std::getline(in, line)) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
      // address perms offset dev inode [name]
      std::istringstream fields(line);
      std::string skip;
      for (int i = 0; i < 5; ++i) fields >> skip;
      std::getline(fields >> std::ws, name);
      if (name.empty()) name = "[anon]";
      // The throw-away home differs per child: name its files alike.
      if (const auto at = name.find("/lumetra-bench-"); at != std::string::npos) {
        const auto end = name.find('/', at + 1);
        name = "HOME" + (end == std::string::npos ? std::string() : name.substr(end));
      }
    } else if (line.rfind("Rss:", 0) == 0) {
      out[name] += std::strtol(line.c_str() + 4, nullptr, 10);
    }
  }
  return out;
}

struct ChildResult {
  MemoryMap smaps;
  bool ok = false;
  double elapsed_ms = 0;
  long shown_kb = 0, settled_kb = 0, peak_kb = 0, web_settled_kb = 0, web_peak_kb = 0;
  double sequential_ms = 0, concurrent_ms = 0;
  std::string error;
};

fs::path self_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// mode: "bare", "app", "roundtrip" (the host's calls) or "bare_roundtrip" (their anchor).
ChildResult run_child(const std::string& mode) {
  const fs::path home = fs::temp_directory_path() / ("lumetra-bench-" + std::to_string(getpid()) + "-" + mode);
  fs::remove_all(home);
  fs::create_directories(home);
  const std::string env = "env -u HTTPS_PROXY -u ALL_PROXY -u all_proxy -u no_proxy -u NO_PROXY HOME='" + home.string() + "' LUMETRA_TEST_HOME='" + home.string() + "' XDG_DATA_HOME='" +
                          home.string() + "/.local/share' XDG_CONFIG_HOME='" + home.string() + "/.xdg' XDG_CACHE_HOME='" +
                          home.string() + "/.cache' LUMETRA_BENCH_SMAPS_OUT='" + (home / "smaps").string() +
                          "' https_proxy=http://localhost:9 ";
  const bool bare = mode.starts_with("bare");
  const std::string child = mode == "bare_roundtrip" ? "roundtrip" : mode;
  const std::string cmd =
      bare ? env + "LUMETRA_BENCH_CHILD=" + child + " '" + (self_dir() / "bench_bare_webview").string() + "' '" LUMETRA_BENCH_FRONTEND_DIST "' 2>/dev/null"
           : env + "LUMETRA_BENCH_CHILD=" + child + " '" + (self_dir() / "bench_host_app").string() + "' 2>/dev/null";
  ChildResult r;
  const double start = now_ms();
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  r.smaps = read_smaps(home / "smaps");
  fs::remove_all(home);
  std::string line;
  if (const auto pos = out.rfind("{\"shown_ms\""); pos != std::string::npos) line = out.substr(pos, out.find('\n', pos) - pos);
  auto json = util::parse(line.empty() ? out : line);
  if (!json || !json->is_object() || json->contains("error") || !json->contains("shown_ms")) {
    r.error = out.empty() ? "child produced nothing (is there a display?)" : out;
    return r;
  }
  r.ok = true;
  r.elapsed_ms = (*json)["shown_ms"].get<double>() - start;
  r.shown_kb = (*json)["shown_kb"].get<long>();
  r.settled_kb = (*json)["settled_kb"].get<long>();
  r.peak_kb = (*json)["peak_kb"].get<long>();
  r.web_settled_kb = (*json)["web_settled_kb"].get<long>();
  r.web_peak_kb = (*json)["web_peak_kb"].get<long>();
  if (json->contains("extra")) {
    if (const Json& extra = (*json)["extra"]; extra.is_object() && extra.contains("sequential")) {
      r.sequential_ms = extra["sequential"].get<double>();
      r.concurrent_ms = extra["concurrent"].get<double>();
    }
  }
  return r;
}

// The machine's load while the pairs ran: the ratios are read against it.
double load_1min() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : 0;
}

double median(std::vector<double> xs) {
  if (xs.empty()) return 0;
  std::sort(xs.begin(), xs.end());
  const std::size_t n = xs.size();
  return n % 2 ? xs[n / 2] : (xs[n / 2 - 1] + xs[n / 2]) / 2;
}

// LUMETRA_BENCH_SMAPS=1: where the host's UI process holds more than the bare window, 2 s after load.
void print_smaps_difference(const MemoryMap& app, const MemoryMap& bare) {
  std::vector<std::pair<long, std::string>> rows;
  for (const auto& [name, kb] : app) {
    const auto it = bare.find(name);
    rows.emplace_back(kb - (it == bare.end() ? 0 : it->second), name);
  }
  for (const auto& [name, kb] : bare)
    if (!app.contains(name)) rows.emplace_back(-kb, name);
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return std::abs(a.first) > std::abs(b.first); });
  std::fprintf(stderr, "resident kB, host minus bare window (largest first):\n");
  for (std::size_t i = 0; i < rows.size() && i < 25; ++i)
    std::fprintf(stderr, "%8ld  %s\n", rows[i].first, rows[i].second.c_str());
}

void BM_HostStartupAndMemoryVsBareWebView(benchmark::State& state) {
  std::vector<double> app_ms, bare_ms, app_shown, bare_shown, app_settled, bare_settled, app_web, bare_web, startup_ratio,
      shown_ratio, settled_ratio, web_ratio;
  ChildResult last_app, last_bare;
  for (auto _ : state) {
    auto bare = run_child("bare");
    auto app = run_child("app");
    if (!bare.ok || !app.ok) {
      state.SkipWithError((bare.ok ? app.error : bare.error).c_str());
      return;
    }
    last_app = app;
    last_bare = bare;
    app_ms.push_back(app.elapsed_ms);
    bare_ms.push_back(bare.elapsed_ms);
    app_shown.push_back(app.shown_kb / 1024.0);
    bare_shown.push_back(bare.shown_kb / 1024.0);
    app_settled.push_back(app.settled_kb / 1024.0);
    bare_settled.push_back(bare.settled_kb / 1024.0);
    app_web.push_back(app.web_settled_kb / 1024.0);
    bare_web.push_back(bare.web_settled_kb / 1024.0);
    startup_ratio.push_back(app.elapsed_ms / bare.elapsed_ms);
    shown_ratio.push_back(double(app.shown_kb) / bare.shown_kb);
    settled_ratio.push_back(double(app.settled_kb) / bare.settled_kb);
    web_ratio.push_back(double(app.web_settled_kb) / bare.web_settled_kb);
  }
  const auto [startup_min, startup_max] = std::minmax_element(startup_ratio.begin(), startup_ratio.end());
  state.counters["app_first_view_ms"] = median(app_ms);
  state.counters["bare_first_view_ms"] = median(bare_ms);
  state.counters["first_view_ratio"] = median(startup_ratio);  // target <= 1.10
  state.counters["first_view_ratio_min"] = *startup_min;
  state.counters["first_view_ratio_max"] = *startup_max;
  state.counters["app_ui_shown_mb"] = median(app_shown);
  state.counters["bare_ui_shown_mb"] = median(bare_shown);
  state.counters["ui_shown_ratio"] = median(shown_ratio);
  state.counters["app_ui_2s_mb"] = median(app_settled);
  state.counters["bare_ui_2s_mb"] = median(bare_settled);
  state.counters["ui_2s_ratio"] = median(settled_ratio);  // target <= 1.10
  state.counters["app_web_2s_mb"] = median(app_web);
  state.counters["bare_web_2s_mb"] = median(bare_web);
  state.counters["web_2s_ratio"] = median(web_ratio);
  state.counters["load_1min"] = load_1min();
  if (std::getenv("LUMETRA_BENCH_SMAPS")) print_smaps_difference(last_app.smaps, last_bare.smaps);
}
BENCHMARK(BM_HostStartupAndMemoryVsBareWebView)->Iterations(5)->Unit(benchmark::kMillisecond);

// Target: sequential calls <= 1.3x the anchor per pair. Anchor: the same loop in a bare window whose
// page calls WebKitGTK's own script message handler with reply (bench_bare_webview): one message up
// and one answer down through WebKit's IPC with nothing of ours on the way, so no bridge between the
// page and the UI process can do less. Host and anchor runs alternate in pairs (the machine is shared
// and its load moves); each pair gives a ratio, reported as median, min and max.
void BM_HostCommandRoundTrips(benchmark::State& state) {
  std::vector<double> seq, conc, bare_seq, bare_conc, seq_ratio, conc_ratio;
  for (auto _ : state) {
    auto bare = run_child("bare_roundtrip");
    auto r = run_child("roundtrip");
    if (!r.ok || r.sequential_ms == 0 || !bare.ok || bare.sequential_ms == 0) {
      const bool host_failed = !r.ok || r.sequential_ms == 0;
      const ChildResult& failed = host_failed ? r : bare;
      state.SkipWithError(failed.ok ? "the page reported no timings" : failed.error.c_str());
      return;
    }
    seq.push_back(r.sequential_ms);
    conc.push_back(r.concurrent_ms);
    bare_seq.push_back(bare.sequential_ms);
    bare_conc.push_back(bare.concurrent_ms);
    seq_ratio.push_back(r.sequential_ms / bare.sequential_ms);
    conc_ratio.push_back(r.concurrent_ms / bare.concurrent_ms);
  }
  const auto [seq_min, seq_max] = std::minmax_element(seq_ratio.begin(), seq_ratio.end());
  const auto [conc_min, conc_max] = std::minmax_element(conc_ratio.begin(), conc_ratio.end());
  state.counters["sequential_ms_per_call"] = median(seq);
  state.counters["bare_sequential_ms_per_call"] = median(bare_seq);
  state.counters["sequential_ratio"] = median(seq_ratio);  // target <= 1.3
  state.counters["sequential_ratio_min"] = *seq_min;
  state.counters["sequential_ratio_max"] = *seq_max;
  state.counters["concurrent_1000_total_ms"] = median(conc);
  state.counters["bare_concurrent_1000_total_ms"] = median(bare_conc);
  state.counters["concurrent_ratio"] = median(conc_ratio);
  state.counters["concurrent_ratio_min"] = *conc_min;
  state.counters["concurrent_ratio_max"] = *conc_max;
  state.counters["load_1min"] = load_1min();
  if (std::getenv("LUMETRA_BENCH_PAIRS"))
    for (std::size_t i = 0; i < seq.size(); ++i)
      std::fprintf(stderr, "pair %zu: host %.4f ms, bare %.4f ms, %.2fx; 1000 at once %.1f / %.1f ms, %.2fx\n", i + 1, seq[i],
                   bare_seq[i], seq_ratio[i], conc[i], bare_conc[i], conc_ratio[i]);
}
BENCHMARK(BM_HostCommandRoundTrips)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
