// Replaying a recorded stream as fast as possible: 16 MiB of 64 KiB bulk reads recorded against a
// simulated device, then read back through the library from the replay (TRAVIX_REPLAY_FAST).
// "x_realtime" is the replay's rate over the 53.248 MB/s of the fastest stream the products make.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/device_table.h"
#include "travix/travix.h"
#include "travix/travix_sim.h"

namespace {

constexpr uint32_t kReadBytes = 64 * 1024;
// RecordStream and the replay both go through ReadStream, so the replay is asked for the same 256
// reads of 65536 bytes, 16777216 in all.
constexpr uint32_t kReads = 256;
constexpr double kStreamBytesPerSecond = 53.248e6;
const std::string kPath = "replay_bench.pcap";

void FreshLibrary() {
  TRAVIX_SimReset();
  for (uint32_t slot = 0; slot < travix::DEVICE_SLOT_COUNT; ++slot) TRAVIX_CloseDevice(slot);
}

// Returns the lowest set bit of the device mask, so a mask of 0b100 gives slot 2; an empty mask
// aborts.
uint32_t FirstSlot() {
  TRAVIX_EnumerateDevices();
  uint32_t mask = GetDevices();
  for (uint32_t slot = 0; slot < 32; ++slot)
    if (mask & (1u << slot)) return slot;
  std::abort();
}

void ReadStream(uint32_t slot, std::vector<uint8_t>& buffer) {
  for (uint32_t i = 0; i < kReads; ++i) {
    uint32_t moved = 0;
    if (KBX_GenericBulkIn(slot, 0x86, buffer.data(), kReadBytes, &moved) || moved != kReadBytes) std::abort();
  }
}

void RecordStream() {
  FreshLibrary();
  uint32_t sim = 0;
  // Recording starts before the attach, so the attach, the enumeration and the reads all happen
  // while it runs.
  if (TRAVIX_RecordStart(kPath.c_str()) || TRAVIX_SimAttach(0x8040, TRAVIX_SIM_PATH_WINUSB, 1, "bench", &sim)) std::abort();
  TRAVIX_SimLogCapture(sim, 0);
  std::vector<uint8_t> buffer(kReadBytes);
  for (uint32_t i = 0; i < kReadBytes; ++i) buffer[i] = uint8_t(i * 13);
  // Every block is queued before the first read, one for each read that ReadStream makes.
  for (uint32_t i = 0; i < kReads; ++i) TRAVIX_SimBulkInPush(sim, 0x86, buffer.data(), kReadBytes);
  uint32_t slot = FirstSlot();
  ReadStream(slot, buffer);
  TRAVIX_RecordStop();
}

void BM_ReplayStreamFast(benchmark::State& state) {
  RecordStream();
  std::vector<uint8_t> buffer(kReadBytes);
  double seconds = 0;
  for (auto _ : state) {
    FreshLibrary();
    uint32_t sim = 0;
    if (TRAVIX_SimAttachReplay(kPath.c_str(), TRAVIX_REPLAY_FAST, &sim)) std::abort();
    // Resetting and attaching stay outside this span, though the benchmark's own time includes
    // them; the enumeration in FirstSlot is counted in both.
    auto start = std::chrono::steady_clock::now();
    ReadStream(FirstSlot(), buffer);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  double bytes = double(state.iterations()) * kReads * kReadBytes;
  state.SetBytesProcessed(int64_t(bytes));
  // One iteration stands for 16777216 / 53.248e6, about 0.315 s of stream, so replaying it in 0.1
  // s gives about 3.15.
  state.counters["x_realtime"] = bytes / kStreamBytesPerSecond / seconds;
  FreshLibrary();
  std::remove(kPath.c_str());
}
BENCHMARK(BM_ReplayStreamFast)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
