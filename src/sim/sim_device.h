// One simulated device: its identity (fixed at attach), its memories, faults and request log
// (guarded by Mutex), and the bookkeeping of the opens that reach it. Handles hold devices by
// reference count, so a detached or reset device lives on until its last handle is closed.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os/thread/mutex.h"
#include "os/win32.h"
#include "sim/adc/adc_state.h"
#include "sim/adcbulk/adcbulk_state.h"
#include "sim/adcstream/adcstream_state.h"
#include "sim/auxiliary/auxiliary_state.h"
#include "sim/byte_ring.h"
#include "sim/counter/counter_state.h"
#include "sim/dac/dac_state.h"
#include "sim/dio/dio_state.h"
#include "sim/faults.h"
#include "sim/request_log.h"
#include "sim/sim_clock.h"
#include "usbhost/share_mode.h"

namespace travix::sim {

constexpr uint16_t kVendorId = 0x1209;
constexpr uint32_t kEepromSize = 8192;
constexpr uint32_t kLoaderMemorySize = 65536;
// NOR flash of the products the capability table gives flash sectors.
constexpr uint32_t kFlashSectorSize = 0x10000;
constexpr uint32_t kFlashSectors = 32;
constexpr uint32_t kFlashSize = kFlashSectors * kFlashSectorSize;
// Bulk OUT bytes kept for TRAVIX_SimBulkOutTake; a stream nobody takes stays bounded.
constexpr size_t kOutCaptureBytes = 16u << 20;
// The name is answered as a string descriptor, whose length is one byte.
constexpr size_t kMaxNameLength = 126;

class TSimDevice;
struct TReplayPort;  // sim/replay

// A producer behind a bulk IN pipe, for data the firmware makes as time passes (paced
// acquisitions, streams, events) rather than bytes queued beforehand. Called with the device's
// Mutex held, after the bytes queued on the pipe are gone.
class TInSource {
 public:
  // Values of *retryAtNs when Read gives nothing.
  static constexpr uint64_t kNothingComing = UINT64_MAX;   // the read ends as on an empty pipe
  static constexpr uint64_t kUntilWoken = UINT64_MAX - 1;  // wait for WakeReaders

  virtual ~TInSource() = default;
  // Moves up to `length` bytes ready at `nowNs` (Now) into `data` and returns the count.
  // Giving 0, sets *retryAtNs (initially kNothingComing) to when more will be ready.
  virtual uint32_t Read(TSimDevice& device, uint8_t* data, uint32_t length, uint64_t nowNs, uint64_t* retryAtNs) = 0;
  // What a read that waits for more is holding when it is cancelled: the packets the device
  // has sent into it so far (Read gave nothing, as they did not fill it). Moved into `data`.
  virtual uint32_t ReadCancelled(TSimDevice&, uint8_t*, uint32_t, uint64_t) { return 0; }
  // Whether the source goes on making data as time passes, so that its reader comes back for
  // more: a virtual clock waits for it before it moves.
  virtual bool Continues(const TSimDevice&) const { return false; }
};

enum class TDriverPath : uint32_t { dpCyUsb = 0, dpWinUsb = 1, dpLoader = 2 };

class TSimDevice : public std::enable_shared_from_this<TSimDevice> {
 public:
  // `path`: the interface path, when not the simulator's own (a replayed device keeps its recorded one).
  TSimDevice(uint32_t id, uint16_t productId, TDriverPath driverPath, uint64_t serialNumber, const char* name,
             const char* path = nullptr);

  const uint32_t Id;
  const uint16_t ProductId;
  const TDriverPath DriverPath;
  const std::string Name;
  const GUID InterfaceClass;
  const std::string Path;
  const std::vector<uint8_t> BulkEndpoints;  // endpoint addresses, bit 7 set for IN

  bool bCyUsbDriver() const { return DriverPath != TDriverPath::dpWinUsb; }
  bool bWaitingForFirmware() const { return DriverPath == TDriverPath::dpLoader; }
  bool HasBulkEndpoint(uint8_t address) const;
  // The bytes of a bulk pipe: IN data waiting to be read, or OUT data received. Null for an
  // address that is no pipe of the device. The pointer stays valid; the bytes need Mutex.
  TByteRing* PipeData(uint8_t address);

  bool IsUnplugged() const { return bUnplugged.load(std::memory_order_acquire); }
  // Wakes reads that wait for data, as every unplug does.
  void Unplug() {
    bUnplugged.store(true, std::memory_order_release);
    for (uint8_t address : BulkEndpoints) ReleasePipe(*this, address);
    WakeReaders();
  }

  // A device that answers from a recording (sim/replay); set before it is plugged in.
  std::shared_ptr<TReplayPort> Replay;

  // Open files and WinUSB interfaces, for TRAVIX_SimOpenHandles.
  std::atomic<uint32_t> OpenHandles{0};

  // Everything below is guarded by Mutex, which a transfer holds from start to end, except
  // while a bulk IN read waits for data on DataReady.
  TMutex Mutex;
  TCondition DataReady;
  // Call after queuing IN bytes or giving a source news (Mutex held or not).
  void WakeReaders() { DataReady.notify_all(); }
  // The driver's time-out for an IN read that finds nothing and nothing coming: 0 ends it at
  // once with 121, INFINITE waits until data, an unplug or the handle's close. A read that a
  // source promises data waits for it, for at most this long unless it is 0.
  uint32_t InWaitMs = 0;
  // The most bytes one bulk OUT transfer takes; a device with less room accepts fewer.
  uint32_t OutAcceptBytes = UINT32_MAX;
  // The producer behind an IN pipe, or null; replacing one frees the old one.
  void SetInSource(uint8_t address, std::unique_ptr<TInSource> source);
  TInSource* InSource(uint8_t address);
  // The driver's abort of a pipe: reads waiting on it now end (995) with what they hold; reads
  // started later are not affected. Counted per pipe, so a read knows whether one came since
  // it started.
  void AbortPipe(uint8_t address);
  uint64_t PipeAborts(uint8_t address) const;
  std::array<uint8_t, kEepromSize> Eeprom{};
  std::unique_ptr<uint8_t[]> pLoaderMemory;  // devices waiting for firmware only
  std::unique_ptr<uint8_t[]> pFlash;         // kFlashSize bytes, products with flash only
  std::array<uint8_t, 3> FirmwareVersion{0x05, 0x00, 0x02};
  TFaults Faults;
  TRequestLog Log;
  usbhost::TShareMode Sharing;  // the file opens, under Mutex

  // The families' firmware state (sim/<family>/).
  TDioState Dio;
  TCounterState Counters;
  TAdcState Adc;
  TAdcBulkState AdcBulk;
  TAdcStreamState AdcStream;
  TDacState Dac;
  TAuxState Aux;

 private:
  std::atomic<bool> bUnplugged{false};
  std::vector<TByteRing> Pipes;  // one for each BulkEndpoints entry, in its order
  std::vector<std::unique_ptr<TInSource>> Sources;  // likewise
  std::vector<uint64_t> Aborts;                     // likewise
};

using TDeviceRef = std::shared_ptr<TSimDevice>;

}  // namespace travix::sim
