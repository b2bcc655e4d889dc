// Continuous and ring acquisition against the simulated device.
//
//   BM_Memcpy64MiB          a plain memcpy of 64 MiB: the machine's copy speed, for comparison
//   BM_ContinuousUnpaced    an unpaced device, 64 KiB buffers, a callback that checks every
//                           sample's running number: sustained bytes per second, and the
//                           pool's size when the stream ends (pool_buffers)
//   BM_ContinuousPaced/60   53.248 MB/s for 60 s: buffers lost or out of order, and the process
//                           CPU time over wall time (cpu_share; 0.05 is 5% of one core)
//   BM_ReadDataVolts        ADC_ReadData on a full ring, 16 channels: volts per second
//   BM_PlainLoopVolts       the same arithmetic over the same samples in a plain loop
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "families/adc/counts_to_volts.h"
#include "families/adcstream/ring.h"
#include "core/device_data.h"
#include "core/enumeration.h"
#include "travix/travix.h"
#include "travix/travix_sim.h"

namespace {

constexpr uint32_t kPeriod = 65535;  // the simulated device's running sample number wraps here

struct TBenchDevice {
  uint32_t SimId = 0;
  uint32_t Slot = 0;
};

TBenchDevice PlugIn() {
  TRAVIX_SimReset();
  for (uint32_t slot = 0; slot < travix::DEVICE_SLOT_COUNT; ++slot) TRAVIX_CloseDevice(slot);
  TBenchDevice device;
  if (TRAVIX_SimAttach(0x8040, TRAVIX_SIM_PATH_WINUSB, 1, "bench", &device.SimId)) std::abort();
  TRAVIX_SimLogCapture(device.SimId, 0);
  travix::EnumerateDevices();
  return device;
}

// What the checking callback has seen.
struct TCheck {
  std::atomic<uint64_t> Bytes{0};
  uint64_t Next = 0;        // the running number expected next
  uint64_t Mismatches = 0;  // samples that broke the sequence
  uint32_t Buffers = 0;
};
TCheck check;

typedef uint16_t TWords8 __attribute__((vector_size(16)));

// Samples of a run (no wrap inside it) that differ from `x`, `x`+1, ...: eight at a step, and
// counted one by one only when a difference was seen.
uint32_t RunMismatches(const uint16_t* p, uint32_t run, uint16_t x) {
  TWords8 expected = {0, 1, 2, 3, 4, 5, 6, 7}, diff = {};
  expected += x;
  uint32_t i = 0;
  for (; i + 8 <= run; i += 8) {
    TWords8 got;
    std::memcpy(&got, p + i, sizeof(got));
    diff |= got ^ expected;
    expected += 8;
  }
  uint16_t any = 0;
  for (int k = 0; k < 8; ++k) any |= diff[k];
  for (; i < run; ++i) any |= p[i] ^ uint16_t(x + i);
  if (!any) return 0;
  uint32_t bad = 0;
  for (i = 0; i < run; ++i) bad += p[i] != uint16_t(x + i);
  return bad;
}

void CheckingCallback(uint16_t* pBuf, uint32_t BufSize, uint32_t Flags, uint32_t) {
  if (Flags & TRAVIX_CONT_FINAL) return;
  uint32_t count = BufSize / 2;
  uint32_t v = uint32_t(check.Next % kPeriod);
  uint32_t bad = 0;
  const uint16_t* p = pBuf;
  for (uint32_t left = count; left > 0;) {
    uint32_t run = std::min(left, kPeriod - v);
    bad += RunMismatches(p, run, uint16_t(v));
    p += run;
    left -= run;
    v = 0;
  }
  check.Mismatches += bad;
  check.Next += count;
  ++check.Buffers;
  check.Bytes.fetch_add(BufSize, std::memory_order_release);
}

void ResetCheck() {
  check.Bytes = 0;
  check.Next = 0;
  check.Mismatches = 0;
  check.Buffers = 0;
}

void BM_Memcpy64MiB(benchmark::State& state) {
  const size_t size = 64u << 20;
  std::vector<uint8_t> from(size, 1), to(size, 0);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), size);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_Memcpy64MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ContinuousUnpaced(benchmark::State& state) {
  TBenchDevice device = PlugIn();
  const uint64_t perIteration = 1ull << 30;
  uint64_t total = 0;
  for (auto _ : state) {
    ResetCheck();
    if (ADC_BulkContinuousCallbackStart(device.Slot, 65536, 16, 0, CheckingCallback)) std::abort();
    while (check.Bytes.load(std::memory_order_acquire) < perIteration) std::this_thread::sleep_for(std::chrono::microseconds(200));
    uint32_t blank = 0, accessing = 0, filled = 0;
    ADC_BulkContinuousDebug(device.Slot, &blank, &accessing, &filled);
    state.counters["pool_buffers"] = blank + accessing + filled;
    uint32_t status = 0;
    if (ADC_BulkContinuousEnd(device.Slot, &status) || status) std::abort();
    total += check.Bytes.load();
    if (check.Mismatches) state.SkipWithError("samples lost, doubled or reordered");
  }
  state.SetBytesProcessed(int64_t(total));
}
BENCHMARK(BM_ContinuousUnpaced)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

double ProcessCpuSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

void BM_ContinuousPaced(benchmark::State& state) {
  TBenchDevice device = PlugIn();
  const double bytesPerSecond = 53.248e6;
  if (TRAVIX_SimAdcStreamMode(device.SimId, TRAVIX_SIM_STREAM_PACED, bytesPerSecond / 2)) std::abort();
  for (auto _ : state) {
    ResetCheck();
    double cpu0 = ProcessCpuSeconds();
    auto wall0 = std::chrono::steady_clock::now();
    if (ADC_BulkContinuousCallbackStart(device.Slot, 65536, 16, 0, CheckingCallback)) std::abort();
    std::this_thread::sleep_for(std::chrono::seconds(state.range(0)));
    uint32_t status = 0;
    if (ADC_BulkContinuousEnd(device.Slot, &status) || status) std::abort();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    TTravixSimAdcStream sim{};
    TRAVIX_SimAdcStreamStatus(device.SimId, &sim);
    state.counters["cpu_share"] = (ProcessCpuSeconds() - cpu0) / wall;
    state.counters["MB_per_s"] = double(check.Bytes.load()) / wall / 1e6;
    state.counters["buffers"] = check.Buffers;
    state.counters["samples_out_of_order"] = double(check.Mismatches);
    state.counters["samples_dropped_by_device"] = double(sim.samplesDropped);
    state.counters["bytes_missing"] = double(sim.samplesSent * 2 - check.Bytes.load());
  }
}
BENCHMARK(BM_ContinuousPaced)->Arg(60)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// 16 channels, one conversion each, a range code per channel; the ring of 1 MiB kept full.
constexpr uint32_t kRingBytes = 1u << 20;
constexpr uint32_t kWidth = 16;

std::vector<uint8_t> BenchBlock() {
  std::vector<uint8_t> block(20, 0);
  for (uint32_t i = 0; i < 16; ++i) block[i] = uint8_t(i % 8);
  block[18] = 0xF0;  // channels 0 to 15
  return block;
}

void BM_ReadDataVolts(benchmark::State& state) {
  TBenchDevice device = PlugIn();
  if (TRAVIX_SimAdcStreamMode(device.SimId, TRAVIX_SIM_STREAM_SILENT, 0)) std::abort();
  std::vector<uint16_t> samples(kRingBytes / 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint16_t(i * 7919);
  TRAVIX_SimBulkInPush(device.SimId, 0x86, samples.data(), kRingBytes);
  if (ADC_BulkContinuousRingStart(device.Slot, kRingBytes, 0)) std::abort();
  travix::TRingAcqData& ring = *travix::DeviceTable[device.Slot].pRingAcqData.Get();
  while (!ring.bEnded.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::vector<uint8_t> block = BenchBlock();
  const uint32_t scansInRing = uint32_t(ring.RingBuffer.size() / kWidth);
  std::vector<double> volts(size_t(scansInRing) * kWidth);
  for (auto _ : state) {
    // The ring stands full again, as if the writer had just lapped round to the reader.
    ring.SamplesWritten = ring.SamplesRead + ring.RingBuffer.size();
    ring.WriteReserved = ring.SamplesWritten.load();
    uint32_t scans = scansInRing;
    if (ADC_ReadData(device.Slot, block.data(), &scans, volts.data(), 0) || scans != scansInRing) std::abort();
    benchmark::DoNotOptimize(volts.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * scansInRing * kWidth);
  ADC_BulkContinuousEnd(device.Slot, nullptr);
}
BENCHMARK(BM_ReadDataVolts)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PlainLoopVolts(benchmark::State& state) {
  std::vector<uint16_t> samples(kRingBytes / 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint16_t(i * 7919);
  std::vector<uint8_t> block = BenchBlock();
  std::vector<double> volts(samples.size());
  volatile uint32_t conversions = 1;  // as ADC_ReadData, the loop cannot know it is one
  for (auto _ : state) {
    const double perChannel = conversions;
    for (size_t i = 0; i < samples.size(); ++i)
      volts[i] = travix::adc::CountsToVolts(double(samples[i]) / perChannel, block[i % kWidth]);
    benchmark::DoNotOptimize(volts.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(samples.size()));
}
BENCHMARK(BM_PlainLoopVolts)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
