// Index resolution and slot life: the first step of nearly every export.
#pragma once

#include <cstdint>

#include "core/device_data.h"

namespace travix {

// Turns a caller's device index into a slot number (in place). 0, 1413, 2 or 52. A plain index
// below 32 passes whether or not its slot holds a device.
uint32_t ValidateDeviceIndex(uint32_t& deviceIndex);

uint32_t PrepareDeviceSlow(uint32_t& deviceIndex);

// ValidateDeviceIndex, then EnsureDeviceCaps on the resolved slot. Every request starts here,
// so a present slot whose capabilities are known answers without a call.
inline uint32_t PrepareDevice(uint32_t& deviceIndex) {
  if (deviceIndex < DEVICE_SLOT_COUNT && DeviceTable[deviceIndex].bOpen.load(std::memory_order_acquire) &&
      DeviceTable[deviceIndex].bGotHandle.load(std::memory_order_relaxed))
    return 0;
  return PrepareDeviceSlow(deviceIndex);
}

// Releases a present slot's handles and clears bGotHandle (steps shared by closing a device and
// by marking a vanished device removed). 0, or the last error (31 when 0) when releasing throws.
uint32_t CloseSlotHandles(TDeviceData& slot);

// Creates the slot mutexes once; called first thing at load.
void CreateSlotMutexes();
void CloseSlotMutexes();  // at unload, when nothing uses them any more

}  // namespace travix
