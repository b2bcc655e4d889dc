// The recorder's cost per transfer: a GenericVendorRead round trip against a zero-latency
// simulated device with no recording, with a recording to a file, and a 4 KiB bulk read the same
// two ways. The difference is what a transfer pays for its submit and completion records (the
// writer thread's work is not on the transfer's path).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/device_table.h"
#include "core/enumeration.h"
#include "core/transport.h"
#include "travix/travix.h"
#include "travix/travix_sim.h"

namespace {

struct TBenchDevice {
  uint32_t SimId = 0;
  uint32_t Slot = 0;
};

TBenchDevice PlugIn(uint32_t driverPath) {
  TRAVIX_RecordStop();
  TRAVIX_SimReset();
  for (uint32_t slot = 0; slot < travix::DEVICE_SLOT_COUNT; ++slot) TRAVIX_CloseDevice(slot);
  TBenchDevice device;
  if (TRAVIX_SimAttach(0x8040, driverPath, 1, "bench", &device.SimId)) std::abort();
  TRAVIX_SimLogCapture(device.SimId, 0);
  travix::EnumerateDevices();
  uint32_t index = TRAVIX_DEVICE_INDEX_FIRST;
  if (travix::PrepareDevice(index)) std::abort();
  device.Slot = index;
  return device;
}

// Records into a file beside the benchmark while it runs, when asked to.
struct TRecording {
  explicit TRecording(bool on) : On(on) {
    if (On && TRAVIX_RecordStart(Path.c_str())) std::abort();
  }
  ~TRecording() {
    if (!On) return;
    TRAVIX_RecordStop();
    std::remove(Path.c_str());
  }
  bool On;
  std::string Path = "record_bench.pcap";
};

void BM_VendorRead(benchmark::State& state) {
  TBenchDevice device = PlugIn(uint32_t(state.range(0)));
  TRecording recording(state.range(1) != 0);
  for (auto _ : state) {
    uint8_t reply[3];
    uint32_t size = sizeof reply;
    if (GenericVendorRead(device.Slot, 0xA3, 0x8000, 1, &size, reply)) std::abort();
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_VendorRead)
    ->ArgNames({"path", "recording"})
    ->Args({TRAVIX_SIM_PATH_WINUSB, 0})
    ->Args({TRAVIX_SIM_PATH_WINUSB, 1})
    ->Args({TRAVIX_SIM_PATH_CYUSB, 0})
    ->Args({TRAVIX_SIM_PATH_CYUSB, 1});

void BM_BulkRead4K(benchmark::State& state) {
  TBenchDevice device = PlugIn(TRAVIX_SIM_PATH_WINUSB);
  TRecording recording(state.range(0) != 0);
  std::vector<uint8_t> data(4096, 0x5A), in(4096);
  for (auto _ : state) {
    state.PauseTiming();
    TRAVIX_SimBulkInPush(device.SimId, 0x86, data.data(), uint32_t(data.size()));
    state.ResumeTiming();
    uint32_t read = 0;
    if (KBX_GenericBulkIn(device.Slot, 0x86, in.data(), uint32_t(in.size()), &read) || read != in.size()) std::abort();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_BulkRead4K)->ArgName("recording")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
