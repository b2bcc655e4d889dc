// Bulk acquisition throughput against an unpaced simulated device, beside a plain copy of the
// same number of bytes in the same run. The acquisition's rate (bytes_per_second) over the
// copy's is the figure to watch; the goal is at least half.
//
//   adcbulk_throughput_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "families/adc/bulk/bulk_acquire.h"
#include "core/device_table.h"
#include "core/enumeration.h"
#include "protocol/adc_requests.h"
#include "travix/travix.h"
#include "travix/travix_sim.h"

namespace {

using travix::kAdcStartRequest;

uint32_t PlugIn(uint32_t driverPath) {
  TRAVIX_SimReset();
  for (uint32_t slot = 0; slot < travix::DEVICE_SLOT_COUNT; ++slot) TRAVIX_CloseDevice(slot);
  uint32_t sim = 0;
  if (TRAVIX_SimAttach(0x8040, driverPath, 1, "bench", &sim)) std::abort();
  TRAVIX_SimLogCapture(sim, 0);
  TRAVIX_SimSetInWait(sim, 0xFFFFFFFF);
  travix::EnumerateDevices();
  uint32_t index = TRAVIX_DEVICE_INDEX_FIRST;
  if (travix::PrepareDevice(index)) std::abort();
  return index;
}

// One acquisition of the whole buffer: the acquire request, the start request, the worker's
// block reads into the buffer, and its end.
void Acquire(uint32_t slot, std::vector<uint8_t>& buffer) {
  if (ADC_BulkAcquire(slot, uint32_t(buffer.size()), buffer.data())) std::abort();
  if (GenericVendorWrite(slot, kAdcStartRequest, 0, 0, 0, nullptr)) std::abort();
  travix::WaitBulkWorker(slot, 0xFFFFFFFF);
  uint32_t left = 1;
  if (ADC_BulkPoll(slot, &left) || left) std::abort();
}

void BM_BulkAcquire(benchmark::State& state) {
  uint32_t slot = PlugIn(uint32_t(state.range(1)));
  std::vector<uint8_t> buffer(size_t(state.range(0)));
  for (auto _ : state) {
    Acquire(slot, buffer);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
  state.SetLabel(state.range(1) == TRAVIX_SIM_PATH_CYUSB ? "CyUSB" : "WinUSB");
}

void BM_PlainCopy(benchmark::State& state) {
  std::vector<uint8_t> from(size_t(state.range(0)), 0x5A), to(size_t(state.range(0)));
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

constexpr int64_t kBytes = 8 << 20;

BENCHMARK(BM_PlainCopy)->Arg(kBytes)->UseRealTime();
BENCHMARK(BM_BulkAcquire)
    ->Args({kBytes, TRAVIX_SIM_PATH_WINUSB})
    ->Args({kBytes, TRAVIX_SIM_PATH_CYUSB})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
