// Soak: paced continuous acquisition at 53.248 MB/s for minutes, with a callback that is slower
// than the device half of the time (it lags for 5 s, then catches up for 5 s). Not run by CI.
//
//   TRAVIX_SOAK_MINUTES   run length in minutes (default 10; fractions allowed)
//
// Reports: breaks in the samples' running number and samples missing (goal 0), the pool's high-water mark (buffers of
// 64 KiB, and the most waiting at once), and the process's resident memory at the start, after
// the first lag cycle, and at the end (goal: bounded by the lag, flat after the first cycle).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "core/device_data.h"
#include "core/enumeration.h"
#include "travix/travix.h"
#include "travix/travix_sim.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kBytesPerSecond = 53.248e6;
constexpr uint32_t kBufBytes = 65536;
constexpr uint32_t kPeriod = 65535;  // the simulated device's running sample number wraps here
constexpr auto kHalfCycle = std::chrono::seconds(5);
// A slow call takes longer than the device needs to fill its buffer (about 1.2 ms).
constexpr auto kSlowCall = std::chrono::microseconds(2500);

struct TSoakCheck {
  std::atomic<uint64_t> Bytes{0};
  uint64_t Next = 0;
  uint64_t Breaks = 0;  // places where the running number did not go on
  Clock::time_point Start;
} soak;

bool SlowPhase() { return ((Clock::now() - soak.Start) / kHalfCycle) % 2 == 0; }

void SoakCallback(uint16_t* pBuf, uint32_t BufSize, uint32_t Flags, uint32_t) {
  if (Flags & TRAVIX_CONT_FINAL) return;
  // A break in the running number counts once and the check follows the new number, so one
  // gap (samples the device dropped) is one break, not every sample after it.
  const uint32_t count = BufSize / 2;
  uint32_t expected = uint32_t(soak.Next % kPeriod);
  for (uint32_t i = 0; i < count; ++i) {
    if (pBuf[i] != expected) {
      ++soak.Breaks;
      expected = pBuf[i];
    }
    expected = expected + 1 == kPeriod ? 0 : expected + 1;
  }
  soak.Next = expected;
  soak.Bytes.fetch_add(BufSize, std::memory_order_release);
  if (SlowPhase()) std::this_thread::sleep_for(kSlowCall);
}

double ResidentMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  return 0;
}

double SoakMinutes() {
  const char* text = std::getenv("TRAVIX_SOAK_MINUTES");
  double minutes = text ? std::strtod(text, nullptr) : 10.0;
  return minutes > 0 ? minutes : 10.0;
}

void BM_ContinuousSoak(benchmark::State& state) {
  TRAVIX_SimReset();
  for (uint32_t slot = 0; slot < travix::DEVICE_SLOT_COUNT; ++slot) TRAVIX_CloseDevice(slot);
  uint32_t sim = 0;
  if (TRAVIX_SimAttach(0x8040, TRAVIX_SIM_PATH_WINUSB, 1, "soak", &sim)) std::abort();
  TRAVIX_SimLogCapture(sim, 0);
  travix::EnumerateDevices();
  if (TRAVIX_SimAdcStreamMode(sim, TRAVIX_SIM_STREAM_PACED, kBytesPerSecond / 2)) std::abort();
  const auto length = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(60 * SoakMinutes()));

  for (auto _ : state) {
    const double rssStart = ResidentMiB();
    double rssAfterFirstCycle = 0;
    uint32_t poolHigh = 0, waitingHigh = 0;
    soak.Start = Clock::now();
    if (ADC_BulkContinuousCallbackStart(0, kBufBytes, 16, 0, SoakCallback)) std::abort();
    while (Clock::now() - soak.Start < length) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      uint32_t blank = 0, accessing = 0, filled = 0;
      if (ADC_BulkContinuousDebug(0, &blank, &accessing, &filled)) std::abort();
      poolHigh = std::max(poolHigh, blank + accessing + filled);
      waitingHigh = std::max(waitingHigh, filled);
      if (rssAfterFirstCycle == 0 && Clock::now() - soak.Start >= 2 * kHalfCycle) rssAfterFirstCycle = ResidentMiB();
    }
    uint32_t status = 0;
    const uint32_t code = ADC_BulkContinuousEnd(0, &status);
    const double seconds = std::chrono::duration<double>(Clock::now() - soak.Start).count();
    TTravixSimAdcStream device{};
    TRAVIX_SimAdcStreamStatus(sim, &device);
    state.counters["seconds"] = seconds;
    state.counters["end_code"] = code;
    state.counters["io_status"] = status;
    state.counters["MB_per_s"] = double(soak.Bytes.load()) / seconds / 1e6;
    state.counters["sequence_breaks"] = double(soak.Breaks);
    state.counters["samples_missing"] = double(device.samplesSent) - double(soak.Bytes.load()) / 2;
    state.counters["samples_dropped_by_device"] = double(device.samplesDropped);
    state.counters["pool_high_buffers"] = poolHigh;
    state.counters["pool_high_MiB"] = poolHigh * (kBufBytes / 1048576.0);
    state.counters["waiting_high_buffers"] = waitingHigh;
    state.counters["rss_start_MiB"] = rssStart;
    state.counters["rss_cycle1_MiB"] = rssAfterFirstCycle;
    state.counters["rss_end_MiB"] = ResidentMiB();
    // Reported as a counter, not as a skip, so the figures stay visible when a goal is missed.
    state.counters["failed"] = (code || status || soak.Breaks) ? 1 : 0;
  }
}
BENCHMARK(BM_ContinuousSoak)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
