// The media engine against the raw ffmpeg/ffprobe runs it wraps, on the same generated fixtures:
// - concatenating 20 clips and probing one clip's metadata. Raw and engine runs alternate (raw,
//   engine, raw, engine ...), so machine drift hits both sides alike; "ratio" is the median of the
//   per-pair ratios engine / raw.
// - ten metadata probes at once in one process, at the default limiter settings and with no start
//   gap (each in a fresh child process, since the limiter reads its settings once per process), so
//   the cost of the start gap shows.
// Build with the release preset (no sanitizer): cmake --preset release && cmake --build --preset
// release --target bench_media; run build/release/bench/bench_media.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "media/probe.h"
#include "media/video.h"
#include "process_limiter.h"

namespace {

namespace fs = std::filesystem;
using lumetra::process_limiter::Command;
using lumetra::process_limiter::run_silent;
using Clock = std::chrono::steady_clock;

struct Fixture {
  fs::path dir;
  std::vector<fs::path> clips;
  fs::path list;
};

void must_run(const Command& c) {
  auto s = run_silent(c);
  if (!s || !s->success()) throw std::runtime_error("command failed: " + c.program);
}

fs::path make_temp_dir() {
  std::string tmpl = (fs::temp_directory_path() / "lumetra-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  return tmpl;
}

void make_clip(const fs::path& clip) {
  must_run({"/usr/bin/ffmpeg",
            {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=25", "-f", "lavfi", "-i",
             "sine=sample_rate=44100", "-t", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2",
             clip.string()}});
}

Fixture& fixture() {
  static Fixture f = [] {
    Fixture out;
    out.dir = make_temp_dir();
    for (int i = 0; i < 20; ++i) {
      const fs::path clip = out.dir / ("clip" + std::to_string(i) + ".mp4");
      make_clip(clip);
      out.clips.push_back(clip);
    }
    out.list = out.dir / "list.txt";
    std::ofstream list(out.list);
    for (const auto& c : out.clips) list << "file '" << c.string() << "'\n";
    return out;
  }();
  return f;
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double median(std::vector<double> xs) {
  if (xs.empty()) return 0;
  std::sort(xs.begin(), xs.end());
  const std::size_t n = xs.size();
  return n % 2 ? xs[n / 2] : (xs[n / 2 - 1] + xs[n / 2]) / 2;
}

// Runs raw() and engine() alternately once per iteration; the iteration time is the engine's.
template <class Raw, class Engine>
void run_pairs(benchmark::State& state, Raw raw, Engine engine) {
  std::vector<double> raw_s, engine_s, ratios;
  for (auto _ : state) {
    auto t0 = Clock::now();
    raw();
    const double r = seconds_since(t0);
    t0 = Clock::now();
    if (auto error = engine(); !error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
    const double e = seconds_since(t0);
    state.SetIterationTime(e);
    raw_s.push_back(r);
    engine_s.push_back(e);
    ratios.push_back(e / r);
  }
  state.counters["raw_ms"] = median(raw_s) * 1000;
  state.counters["engine_ms"] = median(engine_s) * 1000;
  state.counters["ratio"] = median(ratios);
}

void BM_ConcatVideosVsRawFfmpeg(benchmark::State& state) {
  auto& f = fixture();
  const fs::path raw_out = f.dir / "raw.mp4", engine_out = f.dir / "engine.mp4";
  run_pairs(
      state,
      [&] {
        must_run({"/usr/bin/ffmpeg",
                  {"-f", "concat", "-safe", "0", "-i", f.list.string(), "-c", "copy", "-y",
                   raw_out.string()}});
      },
      [&]() -> std::string {
        auto r = lumetra::media::video::concat_videos(f.clips, engine_out);
        return r ? "" : r.error();
      });
}

void BM_VideoMetadataVsRawFfprobe(benchmark::State& state) {
  auto& f = fixture();
  run_pairs(
      state,
      [&] {
        must_run({"/usr/bin/ffprobe",
                  {"-v", "quiet", "-print_format", "json", "-show_entries",
                   "format=duration:stream=width,height,r_frame_rate,avg_frame_rate:stream_tags=rotate,rotation:"
                   "stream_side_data=rotation",
                   "-select_streams", "v:0", f.clips[0].string()}});
      },
      [&]() -> std::string {
        auto r = lumetra::media::probe::get_video_metadata(f.clips[0]);
        benchmark::DoNotOptimize(r);
        return r ? "" : r.error();
      });
}

BENCHMARK(BM_ConcatVideosVsRawFfmpeg)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(BM_VideoMetadataVsRawFfprobe)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(100);

// Child: ten probes of the same clip on ten threads at once; prints the wall time in seconds.
int run_parallel_probes_child(const fs::path& clip) {
  (void)lumetra::media::probe::get_media_tool_paths();  // the tool cache, warm as after the first operation
  std::vector<std::thread> threads;
  std::vector<int> failed(10, 0);
  const auto t0 = Clock::now();
  for (int i = 0; i < 10; ++i) {
    threads.emplace_back([&, i] { failed[i] = lumetra::media::probe::get_video_metadata(clip) ? 0 : 1; });
  }
  for (auto& t : threads) t.join();
  const double s = seconds_since(t0);
  if (std::count(failed.begin(), failed.end(), 1) > 0) {
    std::printf("error\n");
    return 1;
  }
  std::printf("%.6f\n", s);
  return 0;
}

// Wall time of one child run, or a negative number on failure. gap: the start-gap setting, or null
// for the default.
double parallel_probes_in_child(const char* gap) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string cmd = "env -u LUMETRA_MEDIA_PROCESS_LIMIT -u LUMETRA_MEDIA_PROCESS_START_GAP_MS ";
  if (gap) cmd += std::string("LUMETRA_MEDIA_PROCESS_START_GAP_MS=") + gap + " ";
  cmd += "LUMETRA_BENCH_CHILD=parallel-probes '" + self + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[128] = {0};
  const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
  const int rc = pclose(p);
  if (!got || rc != 0) return -1;
  return std::strtod(buf, nullptr);
}

void BM_TenProbesAtOnce(benchmark::State& state) {
  (void)fixture();
  std::vector<double> with_default, without_gap;
  for (auto _ : state) {
    const double d = parallel_probes_in_child(nullptr);
    const double z = parallel_probes_in_child("0");
    if (d < 0 || z < 0) {
      state.SkipWithError("a probe child failed");
      return;
    }
    state.SetIterationTime(d);
    with_default.push_back(d);
    without_gap.push_back(z);
  }
  state.counters["default_limits_s"] = median(with_default);
  state.counters["no_start_gap_s"] = median(without_gap);
}
BENCHMARK(BM_TenProbesAtOnce)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  if (const char* child = std::getenv("LUMETRA_BENCH_CHILD")) {
    setenv("LUMETRA_TEST_HOME", std::getenv("LUMETRA_BENCH_HOME"), 1);
    return std::string(child) == "parallel-probes" ? run_parallel_probes_child(std::getenv("LUMETRA_BENCH_CLIP")) : 2;
  }
  setenv("LUMETRA_TEST_HOME", fixture().dir.c_str(), 1);
  setenv("LUMETRA_BENCH_HOME", fixture().dir.c_str(), 1);
  setenv("LUMETRA_BENCH_CLIP", fixture().clips[0].c_str(), 1);
  // The pairs measure overhead, not pacing: the start gap is a product setting, measured on its own
  // by BM_TenProbesAtOnce. The tool cache is warmed once before timing, as after a run's first operation.
  setenv("LUMETRA_MEDIA_PROCESS_START_GAP_MS", "0", 1);
  (void)lumetra::media::probe::get_media_tool_paths();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(fixture().dir, ec);
  return 0;
}
