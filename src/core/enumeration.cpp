#include "core/enumeration.h"

#include <mutex>

#include "core/device_data.h"
#include "core/setupdi.h"
#include "core/transport.h"
#include "core/winusb_binding.h"
#include "usbhost/interface_guids.h"
#include "os/thread/mutex.h"

namespace travix {

namespace {

constexpr uint32_t kNoFreeSlot = DEVICE_SLOT_COUNT;

uint32_t LowestFreeSlot() {
  for (uint32_t slot = 0; slot < DEVICE_SLOT_COUNT; ++slot)
    if (!DeviceTable[slot].bGotHandle && !DeviceTable[slot].bDeviceWasHere) return slot;
  return kNoFreeSlot;
}

bool PathIsHeld(const std::string& path) {
  for (const TDeviceData& slot : DeviceTable)
    if (slot.bGotHandle && slot.DevPath == path) return true;
  return false;
}

void FillSlot(uint32_t slotNumber, HANDLE handle, HANDLE winUsbFile, bool cyUsb) {
  TDeviceData& slot = DeviceTable[slotNumber];
  AddThreadDeviceHandle(slotNumber, handle);
  slot.hWinUSBFile = winUsbFile;
  slot.bCyUSB = cyUsb;
  slot.bOpen = false;
  slot.bDACOpen = false;
  slot.bDACClosing = false;
  // The firmware check belongs to the device, not to the slot: a refilled slot asks again.
  slot.bFirmware20 = false;
  slot.bGotHandle = true;  // last: other threads may use the slot from here on
}

HANDLE OpenDevicePath(const std::string& path, DWORD shareMode) {
  return usbhost::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, shareMode, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
}

// Returns false when the table is full and the pass must end.
bool AddCyUsbDevice(const std::string& path) {
  if (PathIsHeld(path)) return true;
  HANDLE file = OpenDevicePath(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (file == INVALID_HANDLE_VALUE) return true;
  uint32_t slot = LowestFreeSlot();
  if (slot == kNoFreeSlot) {
    usbhost::CloseHandle(file);
    return false;
  }
  DeviceTable[slot].DevPath = path;
  FillSlot(slot, file, nullptr, true);
  return true;
}

// The exclusive open keeps a device that a slot holds already from being taken twice.
bool AddWinUsbDevice(const std::string& path) {
  HANDLE file = OpenDevicePath(path, 0);
  if (file == INVALID_HANDLE_VALUE) return true;
  usbhost::WINUSB_INTERFACE_HANDLE device = nullptr;
  if (!WinUsb().WinUsb_Initialize(file, &device)) {
    usbhost::CloseHandle(file);
    return true;
  }
  uint32_t slot = LowestFreeSlot();
  if (slot == kNoFreeSlot) {
    WinUsb().WinUsb_Free(device);
    usbhost::CloseHandle(file);
    return false;
  }
  // A stale path of an earlier CyUSB occupant would make pass 1 skip that device when it
  // comes back, so a WinUSB slot carries no path.
  DeviceTable[slot].DevPath.clear();
  FillSlot(slot, device, file, false);
  return true;
}

}  // namespace

void EnumerateDevices() {
  // Two enumerations at once would hand one free slot to two devices.
  constinit static TMutex enumerating;
  std::lock_guard<TMutex> lock(enumerating);
  for (const std::string& path : EnumInterfacePaths(CyUsbInterfaceGuid))
    if (!AddCyUsbDevice(path)) break;
  if (!WinUsb().bAvailable) return;
  for (const std::string& path : EnumInterfacePaths(WinUsbInterfaceGuid))
    if (!AddWinUsbDevice(path)) break;
}

}  // namespace travix
