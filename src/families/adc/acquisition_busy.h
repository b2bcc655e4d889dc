// Whether an acquisition owns a device's analog input. The bulk acquisition's worker type
// belongs to its own code, so it tells this unit how to read a worker's bytes left: it calls
// SetWorkerBytesLeft once, before it stores its first worker in a slot (until then no slot
// holds one).
//
// The slot's stream objects are read under its StreamLock (see TDeviceData); the plain forms
// take the lock, the ...Locked forms are for callers that hold it already.
#pragma once

#include <cstdint>

#include "core/device_data.h"

namespace travix::adc {

using TWorkerBytesLeft = int32_t (*)(const TADCWorker& worker);
void SetWorkerBytesLeft(TWorkerBytesLeft probe);

// The slot's bulk acquisition worker exists and still has bytes to come.
bool BulkAcquisitionHasBytesLeft(const TDeviceData& slot);
bool BulkAcquisitionHasBytesLeftLocked(const TDeviceData& slot);
// That, or a continuous or ring acquisition is open on the slot, or a scan holds its input.
bool AcquisitionRunning(const TDeviceData& slot);
bool AcquisitionRunningLocked(const TDeviceData& slot);

// Holds a slot's analog input for a scan: the scan's block, acquire request and sample reads
// must not meet an acquisition started in between, whose worker would take the scan's samples
// (and the scan wait for ever). Waits for another thread's scan of the slot; then Code() is 4
// when an acquisition owns a block-driven input, else 0 and acquisition starts refuse with 4
// until the hold ends. A thread may nest holds (the calibration's reading runs a scan).
class TScanHold {
 public:
  explicit TScanHold(uint32_t slot);
  ~TScanHold();
  TScanHold(const TScanHold&) = delete;
  TScanHold& operator=(const TScanHold&) = delete;
  uint32_t Code() const { return Refused ? ERROR_TOO_MANY_OPEN_FILES : 0; }

 private:
  TDeviceData& Slot;
  bool Refused = false;
};

}  // namespace travix::adc
