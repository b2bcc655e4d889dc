// Bulk acquisition through the libusb provider against the emulated bus of the libusb tests
// (a umockdev testbed answered by a simulated device), beside a loop of plain libusb bulk
// transfers of the same size against the same device in the same run. Both send the same
// acquire and start requests, then read the same bytes in blocks of the library's streaming
// block size. The provider's rate (bytes_per_second) over the plain loop's is the figure to
// watch; the goal is at least 0.8. The counters give the cost in wake-ups:
//   library_wakeups_per_transfer the two below together, per completed transfer; the goal is
//                              at most 1 (the waiting caller's own return from poll)
//   event_passes_per_transfer  wake-ups of the provider's event thread (returns from libusb's
//                              event handling, or from standing aside while callers wait) per
//                              transfer completed
//   caller_wakeups_per_transfer returns from libusb's event handling of the threads waiting for
//                              their transfers, which handle the events themselves (here the
//                              acquisition's worker), per completed transfer
//   event_switches_per_transfer context switches of the event thread (/proc/self/task/<id>/status)
//                              per completed transfer; on the emulated bus each ioctl it makes is
//                              a blocking socket round trip, so this counts those too
//   switches_per_transfer       (plain loop) context switches of the reading thread
//
//   libusb_bulk_bench --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <libusb.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "families/adc/bulk/bulk_acquire.h"
#include "core/device_data.h"
#include "core/device_table.h"
#include "core/enumeration.h"
#include "core/transport.h"
#include "protocol/adc_requests.h"
#include "usbhost/libusb/usb_session.h"
#include "sim/sim_device.h"
#include "travix/travix.h"
#include "travix/travix_sim.h"
#include "usb_bridge.h"

namespace {

constexpr uint16_t kProductId = 0x8040;
using travix::kAdcAcquireData;
using travix::kAdcAcquireRequest;
using travix::kAdcStartRequest;
constexpr uint8_t kAdcPipe = 0x86;
constexpr int64_t kBytes = 4 << 20;
constexpr uint32_t kBlock = travix::DEFAULT_STREAMING_BLOCK_SIZE;

// The device on the emulated bus, once for the whole run (one testbed per process).
uint32_t PlugOnce() {
  static uint32_t sim = [] {
    setenv("TRAVIX_USB_VENDORS", "1209", 1);
    uint32_t id = 0;
    if (TRAVIX_SimAttach(kProductId, TRAVIX_SIM_PATH_WINUSB, 1, "bench", &id)) std::abort();
    TRAVIX_SimLogCapture(id, 0);
    if (travix::test::BridgePlug(id).empty() || !travix::test::BridgeWaitForListed(1, kProductId)) std::abort();
    return id;
  }();
  return sim;
}

// Voluntary and involuntary context switches of one thread of this process.
uint64_t ContextSwitches(pid_t threadId) {
  std::ifstream status("/proc/self/task/" + std::to_string(threadId) + "/status");
  uint64_t total = 0;
  for (std::string line; std::getline(status, line);)
    if (line.find("ctxt_switches:") != std::string::npos) total += std::stoull(line.substr(line.find(':') + 1));
  return total;
}

// The provider's counters over one benchmark.
class TEventCost {
 public:
  TEventCost() : Counters(travix::libusb::TUsbSession::Instance().Counters()) { Begin = Read(); }
  void Report(benchmark::State& state) const {
    TSnapshot end = Read();
    double completions = double(end.Completions - Begin.Completions);
    if (completions == 0) return;
    state.counters["transfers"] = completions;
    state.counters["event_passes_per_transfer"] = double(end.Passes - Begin.Passes) / completions;
    state.counters["caller_wakeups_per_transfer"] = double(end.CallerWakeups - Begin.CallerWakeups) / completions;
    state.counters["library_wakeups_per_transfer"] =
        double(end.Passes - Begin.Passes + end.CallerWakeups - Begin.CallerWakeups) / completions;
    state.counters["event_switches_per_transfer"] = double(end.Switches - Begin.Switches) / completions;
  }

 private:
  struct TSnapshot {
    uint64_t Passes, CallerWakeups, Completions, Switches;
  };
  TSnapshot Read() const {
    return {Counters.Passes.load(), Counters.CallerWakeups.load(), Counters.Completions.load(),
            ContextSwitches(Counters.ThreadId.load())};
  }
  travix::libusb::TEventCounters& Counters;
  TSnapshot Begin;
};

// The acquisition as an application makes it: the acquire export, the start request, the
// worker's block reads through the provider, the poll.
void BM_ProviderBulkAcquire(benchmark::State& state) {
  PlugOnce();
  for (uint32_t slot = 0; slot < travix::DEVICE_SLOT_COUNT; ++slot) TRAVIX_CloseDevice(slot);
  travix::EnumerateDevices();
  uint32_t slot = TRAVIX_DEVICE_INDEX_FIRST;
  if (travix::PrepareDevice(slot)) std::abort();
  std::vector<uint8_t> buffer(size_t(state.range(0)));
  TEventCost cost;
  for (auto _ : state) {
    if (ADC_BulkAcquire(slot, uint32_t(buffer.size()), buffer.data())) std::abort();
    if (GenericVendorWrite(slot, kAdcStartRequest, 0, 0, 0, nullptr)) std::abort();
    travix::WaitBulkWorker(slot, 0xFFFFFFFF);
    uint32_t left = 1;
    if (ADC_BulkPoll(slot, &left) || left) std::abort();
    benchmark::DoNotOptimize(buffer.data());
  }
  cost.Report(state);
  // Closed, so the provider's event thread has nothing to watch while the plain loop runs.
  TRAVIX_CloseDevice(slot);
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// The same requests and reads with libusb alone: its own context, synchronous transfers.
class TPlainDevice {
 public:
  TPlainDevice() {
    if (libusb_init(&pContext)) std::abort();
    pHandle = libusb_open_device_with_vid_pid(pContext, travix::sim::kVendorId, kProductId);
    if (!pHandle || libusb_claim_interface(pHandle, 0)) std::abort();
  }
  ~TPlainDevice() {
    libusb_release_interface(pHandle, 0);
    libusb_close(pHandle);
    libusb_exit(pContext);
  }

  void Acquire(std::vector<uint8_t>& buffer, uint32_t block, uint64_t& transfers) {
    uint8_t data[sizeof kAdcAcquireData];
    std::memcpy(data, kAdcAcquireData, sizeof data);
    uint32_t samples = uint32_t(buffer.size() / 2);
    Control(kAdcAcquireRequest, uint16_t(samples >> 16), uint16_t(samples & 0xFFFF), data, sizeof data);
    Control(kAdcStartRequest, 0, 0, nullptr, 0);
    for (size_t done = 0; done < buffer.size();) {
      int length = int(std::min<size_t>(block, buffer.size() - done)), actual = 0;
      if (libusb_bulk_transfer(pHandle, kAdcPipe, buffer.data() + done, length, &actual, 0)) std::abort();
      done += size_t(actual);
      ++transfers;
    }
  }

 private:
  void Control(uint8_t request, uint16_t value, uint16_t index, uint8_t* data, uint16_t length) {
    if (libusb_control_transfer(pHandle, travix::VENDOR_REQUEST_OUT, request, value, index, data, length, 5000) !=
        length)
      std::abort();
  }

  libusb_context* pContext = nullptr;
  libusb_device_handle* pHandle = nullptr;
};

void BM_PlainLibusbLoop(benchmark::State& state) {
  PlugOnce();
  TPlainDevice device;
  std::vector<uint8_t> buffer(size_t(state.range(0)));
  uint64_t transfers = 0;
  pid_t self = gettid();
  uint64_t switches = ContextSwitches(self);
  for (auto _ : state) {
    device.Acquire(buffer, kBlock, transfers);
    benchmark::DoNotOptimize(buffer.data());
  }
  if (transfers) {
    state.counters["transfers"] = double(transfers);
    state.counters["switches_per_transfer"] = double(ContextSwitches(self) - switches) / double(transfers);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// Repeat with random interleaving (above) so a machine whose load changes weighs on both alike.
BENCHMARK(BM_PlainLibusbLoop)->Arg(kBytes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProviderBulkAcquire)->Arg(kBytes)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
