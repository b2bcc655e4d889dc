// DAC output stream throughput: DACOutputFrame queuing full frames (6400 points) while the
// library's worker writes them in 8192-byte blocks to a zero-latency simulated device. The
// queue holds at most 33 blocks, so in the steady state the bytes queued are the bytes
// written; the figure is MB/s of sample data (bytes_per_second), and the same bytes per second
// of CPU time the whole process used (MB_per_cpu_s). A frame refused because the queue is full
// (21) is offered again until it is taken.
//
//   dac_output_bench [--benchmark_min_time=2]
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "core/device_table.h"
#include "core/enumeration.h"
#include "travix/travix.h"
#include "travix/travix_sim.h"

namespace {

constexpr uint32_t kFramePoints = 6400;

// CPU time of the whole process (producer, worker and simulated device): on a loaded machine
// the wall-clock rate says more about the scheduler than about the library.
double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// One device per driver path for the whole run, so the simulator's capture buffer has reached
// its full size after the first pass and later passes measure the steady state.
void PlugIn(uint32_t driverPath) {
  static uint32_t pluggedPath = ~0u;
  if (pluggedPath == driverPath) return;
  pluggedPath = driverPath;
  TRAVIX_SimReset();
  for (uint32_t slot = 0; slot < travix::DEVICE_SLOT_COUNT; ++slot) TRAVIX_CloseDevice(slot);
  uint32_t sim = 0;
  if (TRAVIX_SimAttach(0x4001, driverPath, 1, "bench", &sim)) std::abort();
  TRAVIX_SimLogCapture(sim, 0);
  travix::EnumerateDevices();
  uint32_t index = TRAVIX_DEVICE_INDEX_FIRST;
  if (travix::PrepareDevice(index) || index != 0) std::abort();
}

void QueueFrames(benchmark::State& state, uint32_t driverPath) {
  uint32_t channels = uint32_t(state.range(0));
  PlugIn(driverPath);
  double rate = 1000000.0;
  if (DACOutputOpen(0, &rate) || DACOutputSetCount(0, channels)) std::abort();
  std::vector<uint16_t> frame(kFramePoints * channels);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint16_t(i * 7);
  double cpuStart = ProcessCpuSeconds();
  for (auto _ : state) {
    uint32_t code;
    while ((code = DACOutputFrame(0, kFramePoints, frame.data())) == 21) std::this_thread::yield();
    if (code) std::abort();
  }
  if (DACOutputClose(0, 0)) std::abort();
  double bytes = double(state.iterations()) * double(frame.size() * 2);
  state.SetBytesProcessed(int64_t(bytes));
  state.counters["MB_per_cpu_s"] = bytes / (ProcessCpuSeconds() - cpuStart) / 1e6;
}

void BM_DACOutputFrame_WinUsb(benchmark::State& state) { QueueFrames(state, TRAVIX_SIM_PATH_WINUSB); }
void BM_DACOutputFrame_CyUsb(benchmark::State& state) { QueueFrames(state, TRAVIX_SIM_PATH_CYUSB); }

BENCHMARK(BM_DACOutputFrame_WinUsb)->Arg(1)->Arg(5)->Arg(8)->UseRealTime();
BENCHMARK(BM_DACOutputFrame_CyUsb)->Arg(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
