// The counters' costs: the divisor search of the output frequency (its walk is longest near
// 0.0093 Hz on a 10 MHz clock, where it runs from the square root 32768 down to about 16384),
// and a read of every counter of a five-block device through the library and the simulated
// 8254 model, whose counts are worked out from the time of the read.
//
//   counter_bench      Google Benchmark timings
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/device_table.h"
#include "core/enumeration.h"
#include "families/counter/counter.h"
#include "travix/travix.h"
#include "travix/travix_sim.h"

namespace {

void BM_FindCounterDivisors(benchmark::State& state) {
  const double asked = static_cast<double>(state.range(0)) / 1e6;  // the argument is in micro-hertz
  for (auto _ : state) {
    double hz = asked;
    uint32_t a = 0, b = 0;
    if (!travix::FindCounterDivisors(10e6, hz, a, b)) std::abort();
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
}
// 1 kHz (an exact hit at once), 7 Hz, 9300 micro-hertz (the longest walk), 1 milli-hertz.
BENCHMARK(BM_FindCounterDivisors)->Arg(1000000000)->Arg(7000000)->Arg(9300)->Arg(1000);

void BM_ReadAllCounters(benchmark::State& state) {
  TRAVIX_SimReset();
  for (uint32_t slot = 0; slot < travix::DEVICE_SLOT_COUNT; ++slot) TRAVIX_CloseDevice(slot);
  uint32_t sim = 0;
  if (TRAVIX_SimAttach(0x8020, static_cast<uint32_t>(state.range(0)), 1, "bench", &sim)) std::abort();
  TRAVIX_SimLogCapture(sim, 0);
  travix::EnumerateDevices();
  uint32_t slot = TRAVIX_DEVICE_INDEX_FIRST;
  if (travix::PrepareDevice(slot)) std::abort();
  // Counters 1 and 2 of every block divide the clock, so the model works through the chain.
  for (uint32_t block = 0; block < 5; ++block) {
    double hz = 1000;
    if (CTR_StartOutputFreq(slot, block, &hz)) std::abort();
  }
  uint16_t counts[15];
  for (auto _ : state) {
    if (CTR_8254ReadAll(slot, counts)) std::abort();
    benchmark::DoNotOptimize(counts);
  }
  TRAVIX_SimReset();
}
BENCHMARK(BM_ReadAllCounters)->Arg(TRAVIX_SIM_PATH_WINUSB)->Arg(TRAVIX_SIM_PATH_CYUSB);

}  // namespace

BENCHMARK_MAIN();
