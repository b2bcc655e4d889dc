// The recorder's cost per transfer: a GenericVendorRead round trip against a zero-latency
// simulated device with no recording, with a recording to a file, and a 4 KiB bulk read the same
// two ways. The difference is what a transfer pays for its submit and completion records (the
// writer thread's work is not on the transfer's path).
//
//   BM_RecordedPacedStream     53.248 MB/s for 60 s, recorded to a file (about 3.3 GB, removed
//                              after), and the same stream unrecorded: samples the application
//                              lost (dropped by the device, missing, or breaks in the running
//                              number; goal 0), the writer thread's CPU time over wall time
//                              (recorder_cpu_share; goal at most 0.10) and the process's, the
//                              queue's high-water mark in records and MiB, and records lost
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/device_table.h"
#include "core/enumeration.h"
#include "core/transport.h"
#include "travix/travix.h"
#include "travix/travix_sim.h"
#include "usbhost/record/recorder.h"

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

// The process's threads by id.
std::set<long> Threads() {
  std::set<long> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ids.insert(std::stol(entry.path().filename()));
  return ids;
}

// A thread's user and system CPU time in seconds, from /proc (clock ticks).
double ThreadCpuSeconds(long tid) {
  std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');  // the name may hold spaces
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Checks the running sample number of every buffer. A break counts once and the check goes on
// from the number that came, so a gap is one lost sequence, not every sample after it.
struct TStreamCheck {
  std::atomic<uint64_t> Bytes{0};
  uint32_t Next = 0;  // the running number expected next, below kPeriod
  uint64_t Breaks = 0;
};
TStreamCheck streamCheck;

void CheckingCallback(uint16_t* pBuf, uint32_t BufSize, uint32_t Flags, uint32_t) {
  if (Flags & TRAVIX_CONT_FINAL) return;
  constexpr uint32_t kPeriod = 65535;
  uint32_t v = streamCheck.Next;
  for (uint32_t i = 0; i < BufSize / 2; ++i) {
    if (pBuf[i] != v) ++streamCheck.Breaks, v = pBuf[i];
    if (++v == kPeriod) v = 0;
  }
  streamCheck.Next = v;
  streamCheck.Bytes.fetch_add(BufSize, std::memory_order_release);
}

double ProcessCpuSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

void BM_RecordedPacedStream(benchmark::State& state) {
  TBenchDevice device = PlugIn(TRAVIX_SIM_PATH_WINUSB);
  const double bytesPerSecond = 53.248e6;
  if (TRAVIX_SimAdcStreamMode(device.SimId, TRAVIX_SIM_STREAM_PACED, bytesPerSecond / 2)) std::abort();
  for (auto _ : state) {
    streamCheck.Bytes = 0, streamCheck.Next = 0, streamCheck.Breaks = 0;
    std::set<long> before = Threads();
    TRecording recording(state.range(1) != 0);
    long writer = 0;
    for (long tid : Threads())
      if (!before.count(tid)) writer = tid;  // the recording's one thread
    double cpu0 = writer ? ThreadCpuSeconds(writer) : 0;
    double processCpu0 = ProcessCpuSeconds();
    auto wall0 = std::chrono::steady_clock::now();
    if (ADC_BulkContinuousCallbackStart(device.Slot, 65536, 16, 0, CheckingCallback)) std::abort();
    std::this_thread::sleep_for(std::chrono::seconds(state.range(0)));
    uint32_t status = 0;
    if (ADC_BulkContinuousEnd(device.Slot, &status) || status) std::abort();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    double writerCpu = writer ? ThreadCpuSeconds(writer) - cpu0 : -1;
    TRAVIX_RecordStop();
    travix::usbhost::record::TRecorderStats recorder = travix::usbhost::record::RecorderStats();
    TTravixSimAdcStream sim{};
    TRAVIX_SimAdcStreamStatus(device.SimId, &sim);
    double missing = double(sim.samplesSent) - double(streamCheck.Bytes.load() / 2);
    state.counters["MB_per_s"] = double(streamCheck.Bytes.load()) / wall / 1e6;
    state.counters["samples_lost_by_app"] = double(sim.samplesDropped) + missing + double(streamCheck.Breaks);
    state.counters["dropped"] = double(sim.samplesDropped);
    state.counters["missing"] = missing;
    state.counters["breaks"] = double(streamCheck.Breaks);
    state.counters["recorder_cpu_share"] = writer ? writerCpu / wall : 0;
    state.counters["process_cpu_share"] = (ProcessCpuSeconds() - processCpu0) / wall;
    if (!recording.On) continue;  // the recorder's counters are the last recording's
    state.counters["queue_high_records"] = double(recorder.QueueHighEvents);
    state.counters["queue_high_MiB"] = double(recorder.QueueHighBytes) / double(1 << 20);
    state.counters["records_lost"] = double(recorder.Lost);
  }
}
BENCHMARK(BM_RecordedPacedStream)
    ->ArgNames({"seconds", "recording"})
    ->Args({60, 1})
    ->Args({60, 0})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
