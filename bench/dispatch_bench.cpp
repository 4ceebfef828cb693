// In-process round trip of one trivial synchronous command. Goal: under 5 µs per dispatch.
#include <benchmark/benchmark.h>

#include "commands/table.h"

using namespace lumetra;

static void BM_DispatchSyncCommand(benchmark::State& state) {
  const commands::Dispatcher dispatcher(commands::build_command_table());
  const Json payload = {{"durationSeconds", 2.5}, {"fps", 30}};
  for (auto _ : state) {
    commands::Answer out;
    dispatcher.invoke(commands::Call{"media_calculate_frame_count", payload},
                      [&out](commands::Answer a) { out = std::move(a); });
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_DispatchSyncCommand);
