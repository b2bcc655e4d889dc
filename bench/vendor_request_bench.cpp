// The library's own cost per request: a GenericVendorRead round trip against a zero-latency
// simulated device, beside a direct call of that device's request handler. The difference is
// what the export, index resolution, handle lookup and the driver protocol cost.
//
//   vendor_request_bench                      Google Benchmark timings (ns per request)
//   vendor_request_bench --loop MODE COUNT    COUNT requests of one kind, for instruction counts
//                                             under callgrind (see callgrind_request_cost.sh);
//                                             MODE is winusb, cyusb, direct, or cydriver (the
//                                             request handed straight to the simulated CyUSB
//                                             driver: header, ioctl, no library)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/device_data.h"
#include "core/device_table.h"
#include "usbhost/cyusb_header.h"
#include "core/enumeration.h"
#include "core/transport.h"
#include "protocol/identity_requests.h"
#include "usbhost/usbhost.h"
#include "sim/sim_direct.h"
#include "travix/travix.h"
#include "travix/travix_sim.h"

namespace {

using travix::usbhost::WINUSB_SETUP_PACKET;

// The firmware-version request: three bytes in, as small as a request gets.
constexpr uint8_t kRequest = travix::kFirmwareVersionRequest;
constexpr uint16_t kValue = travix::kFirmwareVersionValue;
constexpr uint16_t kIndex = travix::kFirmwareVersionIndex;

struct TBenchDevice {
  uint32_t SimId = 0;
  uint32_t Slot = 0;
};

TBenchDevice PlugIn(uint32_t driverPath) {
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

inline void LibraryRequest(const TBenchDevice& device) {
  uint8_t reply[3];
  uint32_t size = sizeof(reply);
  if (GenericVendorRead(device.Slot, kRequest, kValue, kIndex, &size, reply) || size != 3) std::abort();
  benchmark::DoNotOptimize(reply);
}

inline void DirectRequest(const TBenchDevice& device) {
  uint8_t reply[3];
  uint32_t transferred = 0;
  WINUSB_SETUP_PACKET setup{0xC0, kRequest, kValue, kIndex, sizeof(reply)};
  if (travix::sim::DirectControl(device.SimId, setup, reply, sizeof(reply), &transferred) || transferred != 3)
    std::abort();
  benchmark::DoNotOptimize(reply);
}

// The simulated CyUSB driver's share of a CyUSB-path request: the ioctl with its 38-byte header
// on the thread's handle, as the library sends it, but without the library around it.
inline void CyDriverRequest(HANDLE device) {
  uint8_t buffer[travix::CYUSB_HEADER_SIZE + 3];
  travix::BuildCyControlHeader(buffer, 0xC0, kRequest, kValue, kIndex, 3);
  DWORD returned = 0;
  if (!travix::usbhost::DeviceIoControl(device, travix::IOCTL_CYUSB_CONTROL_TRANSFER, buffer, sizeof(buffer), buffer,
                                        sizeof(buffer), &returned, nullptr) ||
      returned != sizeof(buffer))
    std::abort();
  benchmark::DoNotOptimize(buffer);
}

void BM_GenericVendorRead_WinUsb(benchmark::State& state) {
  TBenchDevice device = PlugIn(TRAVIX_SIM_PATH_WINUSB);
  for (auto _ : state) LibraryRequest(device);
}
BENCHMARK(BM_GenericVendorRead_WinUsb);

void BM_GenericVendorRead_CyUsb(benchmark::State& state) {
  TBenchDevice device = PlugIn(TRAVIX_SIM_PATH_CYUSB);
  for (auto _ : state) LibraryRequest(device);
}
BENCHMARK(BM_GenericVendorRead_CyUsb);

void BM_SimulatedDeviceDirect(benchmark::State& state) {
  TBenchDevice device = PlugIn(TRAVIX_SIM_PATH_WINUSB);
  for (auto _ : state) DirectRequest(device);
}
BENCHMARK(BM_SimulatedDeviceDirect);

void BM_SimulatedCyUsbDriver(benchmark::State& state) {
  TBenchDevice device = PlugIn(TRAVIX_SIM_PATH_CYUSB);
  HANDLE handle = travix::GetThreadDeviceHandle(device.Slot);
  for (auto _ : state) CyDriverRequest(handle);
}
BENCHMARK(BM_SimulatedCyUsbDriver);

int Loop(const char* mode, long count) {
  bool direct = std::strcmp(mode, "direct") == 0;
  bool cyDriver = std::strcmp(mode, "cydriver") == 0;
  bool cyUsb = cyDriver || std::strcmp(mode, "cyusb") == 0;
  TBenchDevice device = PlugIn(cyUsb ? TRAVIX_SIM_PATH_CYUSB : TRAVIX_SIM_PATH_WINUSB);
  if (cyDriver) {
    HANDLE handle = travix::GetThreadDeviceHandle(device.Slot);
    for (long i = 0; i < count; ++i) CyDriverRequest(handle);
    return 0;
  }
  for (long i = 0; i < count; ++i) direct ? DirectRequest(device) : LibraryRequest(device);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--loop") == 0) return Loop(argv[2], std::atol(argv[3]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
