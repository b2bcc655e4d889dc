// The attached simulated devices, in attach order. Ids start at 1 and are never reused. A
// detached device stays here (its log readable) until Reset; handles keep devices alive after.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sim/sim_device.h"

namespace travix::sim {

// 0, or 87 for an unknown driver path, a product ID above 0xFFFF or a name too long for
// its string descriptor.
uint32_t AttachDevice(uint32_t productId, uint32_t driverPath, uint64_t serialNumber, const char* name,
                      uint32_t* id);
// Plugs in a device the caller makes with the id it is given (a replayed recording's). Returns the id.
uint32_t AttachMadeDevice(const std::function<TDeviceRef(uint32_t id)>& make);
// A device that re-enumerates as another (a loader whose firmware now runs): `successor`
// receives the next id and is plugged in, `device` (whose Mutex the caller holds) is unplugged.
// Returns the successor's id.
uint32_t Reenumerate(TSimDevice& device, TDeviceRef (*makeSuccessor)(TSimDevice& device, uint32_t id));
TDeviceRef FindDevice(uint32_t id);               // null after Reset or for an unknown id
TDeviceRef FindPluggedDevice(uint32_t id);        // null for a detached device too
TDeviceRef FindPluggedDevice(const char* path);   // paths compare without case, as on Windows
void ListPluggedPaths(const GUID& interfaceClass, std::vector<std::string>& paths);
void ResetDevices();
// The DLL's unload: detaches every device and frees the registry (a later call makes a new one).
void FreeRegistry();
// Whether the simulated provider lists and opens the devices (it does by default). Off, they
// are reached only from outside, e.g. through an emulated USB bus.
void SetListedBySimProvider(bool listed);
// Counts resets: until the next one, an id names the device it named before.
uint64_t ResetCount();

// The preamble of a simulator export, written once: finds the device and, when the caller's
// arguments are right, holds its Mutex for the rest of the export. Result() is 0 to go on, or
// the export's code: 2 for no such device, then 87 for wrong arguments.
class TLockedDevice {
 public:
  explicit TLockedDevice(uint32_t simId, bool argumentsOk = true) : Device(FindDevice(simId)) {
    if (!Device) Code = ERROR_FILE_NOT_FOUND;
    else if (!argumentsOk) Code = ERROR_INVALID_PARAMETER;
    else Lock = std::unique_lock<TMutex>(Device->Mutex);
  }
  uint32_t Result() const { return Code; }
  TSimDevice* operator->() const { return Device.get(); }
  TSimDevice& operator*() const { return *Device; }

 private:
  TDeviceRef Device;
  std::unique_lock<TMutex> Lock;
  uint32_t Code = 0;
};

}  // namespace travix::sim
