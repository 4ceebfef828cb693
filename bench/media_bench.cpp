// The media engine's overhead over the raw ffmpeg/ffprobe runs it wraps: concatenating 20 clips
// and probing one clip's metadata. Each pair runs back to back on the same generated fixtures;
// compare each engine row with the raw row above it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "media/probe.h"
#include "media/video.h"
#include "process_limiter.h"

namespace {

namespace fs = std::filesystem;
using lumetra::process_limiter::Command;
using lumetra::process_limiter::run_silent;

struct Fixture {
  fs::path dir;
  std::vector<fs::path> clips;
  fs::path list;
};

void must_run(const Command& c) {
  auto s = run_silent(c);
  if (!s || !s->success()) throw std::runtime_error("command failed: " + c.program);
}

Fixture& fixture() {
  static Fixture f = [] {
    Fixture out;
    std::string tmpl = (fs::temp_directory_path() / "lumetra-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    out.dir = tmpl;
    for (int i = 0; i < 20; ++i) {
      const fs::path clip = out.dir / ("clip" + std::to_string(i) + ".mp4");
      must_run({"/usr/bin/ffmpeg",
                {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=25", "-f", "lavfi", "-i",
                 "sine=sample_rate=44100", "-t", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2",
                 clip.string()}});
      out.clips.push_back(clip);
    }
    out.list = out.dir / "list.txt";
    std::ofstream list(out.list);
    for (const auto& c : out.clips) list << "file '" << c.string() << "'\n";
    return out;
  }();
  return f;
}

void BM_RawConcat(benchmark::State& state) {
  auto& f = fixture();
  const fs::path out = f.dir / "raw.mp4";
  for (auto _ : state) {
    must_run({"/usr/bin/ffmpeg",
              {"-f", "concat", "-safe", "0", "-i", f.list.string(), "-c", "copy", "-y", out.string()}});
  }
}

void BM_MediaConcatVideos(benchmark::State& state) {
  auto& f = fixture();
  const fs::path out = f.dir / "engine.mp4";
  for (auto _ : state) {
    auto r = lumetra::media::video::concat_videos(f.clips, out);
    if (!r) state.SkipWithError(r.error().c_str());
  }
}

void BM_RawProbeMetadata(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    must_run({"/usr/bin/ffprobe",
              {"-v", "quiet", "-print_format", "json", "-show_entries",
               "format=duration:stream=width,height,r_frame_rate,avg_frame_rate:stream_tags=rotate,rotation:"
               "stream_side_data=rotation",
               "-select_streams", "v:0", f.clips[0].string()}});
  }
}

void BM_MediaGetVideoMetadata(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto r = lumetra::media::probe::get_video_metadata(f.clips[0]);
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
}

BENCHMARK(BM_RawConcat)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_MediaConcatVideos)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_RawProbeMetadata)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_MediaGetVideoMetadata)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
  // Pacing between tool starts is a product setting, not overhead: measure without it. The tool
  // cache is warmed once before timing, as it is after the first operation of a run.
  setenv("LUMETRA_MEDIA_PROCESS_START_GAP_MS", "0", 1);
  setenv("LUMETRA_TEST_HOME", fixture().dir.c_str(), 1);
  (void)lumetra::media::probe::get_media_tool_paths();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(fixture().dir, ec);
  return 0;
}
