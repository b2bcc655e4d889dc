// What the analog output exports share: stream limits, the sample clock.
#pragma once

#include <cstdint>

#include "core/device_data.h"
#include "protocol/dac_requests.h"

namespace travix::dac {

constexpr uint8_t kOutPipe = 0x02;
constexpr uint32_t kBlockBytes = 8192;
constexpr uint32_t kMaxQueuedBlocks = 32;       // a frame is refused (21) beyond this
constexpr uint32_t kMaxFramePoints = 6400;
constexpr int32_t kMaxChannelsPerPoint = 8;
constexpr int32_t kMaxChannelsPerPointDio = 1;
constexpr uint32_t kStartCountdownBytes = 0x28000;  // the worker starts the clock after this much

// Sample word bits.
constexpr uint16_t kValueMask = 0x0FFF;
constexpr uint16_t kEndOfPoint = 0x2000;
constexpr uint16_t kEndOfFrame = 0x4000;
constexpr uint8_t kEndOfStreamHighByte = 0x80;  // bit 15, in the word's second byte
constexpr uint16_t kEndWord = 0xE000;

// GenericVendorWrite with no data stage.
uint32_t SendRequest(uint32_t index, uint8_t request, uint16_t value, uint16_t requestIndex);

// The divisor of the 12 MHz sample clock nearest to *pRate (ties to even). 87 when there is no
// usable one: no pointer, a rate that is not a positive number, or a divisor outside 1..65535.
uint32_t SampleClockDivisor(const double* pRate, uint16_t& divisor);
// Stores the divisor in CtrDivisor and writes the rate it gives back to *pRate.
void ApplySampleClock(TDeviceData& slot, uint16_t divisor, double* pRate);

// The requests that ready a streaming DAC and its sample clock: 0xB0 (reset), 0xB1, then the
// divisor (stored, achieved rate written back) with 0xB2. The rate is checked (87) before
// anything is sent.
uint32_t ReadyOutput(uint32_t index, double* pRate);

// Holds a stream's queue mutex (hDACDataMutex) for a scope.
struct TQueueLock {
  HANDLE mutex;
  explicit TQueueLock(HANDLE m) : mutex(m) { WaitForSingleObject(mutex, INFINITE); }
  ~TQueueLock() { ReleaseMutex(mutex); }
  TQueueLock(const TQueueLock&) = delete;
  TQueueLock& operator=(const TQueueLock&) = delete;
};

inline bool HasAnyDacStream(const TDeviceData& slot) { return slot.bDACStream || slot.bDACDIOStream; }
inline bool DacStreamBusy(const TDeviceData& slot) { return slot.bDACOpen || slot.bDACClosing; }

}  // namespace travix::dac
