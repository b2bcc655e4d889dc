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
// That, or a continuous or ring acquisition is open on the slot.
bool AcquisitionRunning(const TDeviceData& slot);
bool AcquisitionRunningLocked(const TDeviceData& slot);

}  // namespace travix::adc
