// A paced stream on the simulated devices' free-running virtual clock.
//
//   BM_FreeClockPaced/60   60 s of a stream at 1 MS/s, every sample's running number checked:
//                          the wall time it takes (goal: well under the 60 s it stands for),
//                          samples lost, out of order or missing, and the virtual seconds run
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/device_data.h"
#include "core/enumeration.h"
#include "travix/travix.h"
#include "travix/travix_sim.h"

namespace {

constexpr uint32_t kPeriod = 65535;  // the simulated device's running sample number wraps here
constexpr double kRate = 1e6;

struct TCheck {
  std::atomic<uint64_t> Samples{0};
  uint32_t Next = 0;        // the running number expected next
  uint64_t Mismatches = 0;  // samples that broke the sequence
};
TCheck check;

void CheckingCallback(uint16_t* pBuf, uint32_t BufSize, uint32_t Flags, uint32_t) {
  if (Flags & TRAVIX_CONT_FINAL) return;
  const uint32_t count = BufSize / 2;
  uint32_t next = check.Next;
  uint64_t bad = 0;
  for (uint32_t i = 0; i < count; ++i) {
    bad += pBuf[i] != next;
    next = next + 1 == kPeriod ? 0 : next + 1;
  }
  check.Next = next;
  check.Mismatches += bad;
  check.Samples.fetch_add(count, std::memory_order_release);
}

uint64_t ClockNow() {
  uint64_t ns = 0;
  TRAVIX_SimClockNow(&ns);
  return ns;
}

void BM_FreeClockPaced(benchmark::State& state) {
  TRAVIX_SimReset();
  for (uint32_t slot = 0; slot < travix::DEVICE_SLOT_COUNT; ++slot) TRAVIX_CloseDevice(slot);
  uint32_t sim = 0;
  if (TRAVIX_SimAttach(0x8040, TRAVIX_SIM_PATH_WINUSB, 1, "bench", &sim)) std::abort();
  TRAVIX_SimLogCapture(sim, 0);
  travix::EnumerateDevices();
  if (TRAVIX_SimAdcStreamMode(sim, TRAVIX_SIM_STREAM_PACED, kRate)) std::abort();
  const uint64_t samples = uint64_t(state.range(0) * kRate);
  for (auto _ : state) {
    check.Samples = 0;
    check.Next = 0;
    check.Mismatches = 0;
    if (TRAVIX_SimClockVirtual(TRAVIX_SIM_CLOCK_FREE)) std::abort();
    const uint64_t start = ClockNow();
    if (ADC_BulkContinuousCallbackStart(0, 65536, 16, 0, CheckingCallback)) std::abort();
    while (check.Samples.load(std::memory_order_acquire) < samples)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    uint32_t status = 0;
    if (ADC_BulkContinuousEnd(0, &status) || status) std::abort();
    const uint64_t virtualNs = ClockNow() - start;
    TRAVIX_SimClockVirtual(TRAVIX_SIM_CLOCK_REAL);
    TTravixSimAdcStream device{};
    TRAVIX_SimAdcStreamStatus(sim, &device);
    state.counters["virtual_s"] = double(virtualNs) / 1e9;
    state.counters["samples"] = double(check.Samples.load());
    state.counters["samples_out_of_order"] = double(check.Mismatches);
    state.counters["samples_dropped_by_device"] = double(device.samplesDropped);
    state.counters["samples_missing"] = double(device.samplesSent - check.Samples.load());
    if (check.Mismatches || device.samplesDropped) state.SkipWithError("samples lost, doubled or reordered");
  }
}
BENCHMARK(BM_FreeClockPaced)->Arg(60)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
