#include "core/device_table.h"

#include "core/capabilities.h"
#include "core/transport.h"
#include "core/winusb_binding.h"
#include "api/impl.h"
#include "usbhost/usbhost.h"

namespace travix {

TDeviceData DeviceTable[DEVICE_SLOT_COUNT];

uint32_t ValidateDeviceIndex(uint32_t& deviceIndex) {
  if (deviceIndex != DEVICE_INDEX_FIRST && deviceIndex != DEVICE_INDEX_ONLY)
    return deviceIndex >= DEVICE_SLOT_COUNT ? ERROR_INVALID_INDEX : ERROR_SUCCESS;
  const bool onlyOne = deviceIndex == DEVICE_INDEX_ONLY;
  bool found = false;
  for (uint32_t slot = 0; slot < DEVICE_SLOT_COUNT; ++slot) {
    if (!DeviceTable[slot].bGotHandle) continue;
    if (found) return ERROR_DUP_NAME;  // the index already names the first one
    deviceIndex = slot;
    found = true;
    if (!onlyOne) return ERROR_SUCCESS;
  }
  return found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

uint32_t PrepareDeviceSlow(uint32_t& deviceIndex) {
  uint32_t code = ValidateDeviceIndex(deviceIndex);
  return code ? code : EnsureDeviceCaps(deviceIndex);
}

static void ReleaseHandles(TDeviceData& slot) {
  WaitForSingleObject(slot.hHandleTableMutex, INFINITE);
  struct Unlock {
    HANDLE mutex;
    ~Unlock() { ReleaseMutex(mutex); }
  } unlock{slot.hHandleTableMutex};
  // A thread that takes the lock after this sees the slot closed and records no handle in a
  // table the next fill will use; and the fill's writes come after every such reader.
  slot.bGotHandle = false;
  // The shared handle goes before the generation moves on, so a thread that read the new
  // generation never takes the old handle under it.
  slot.hSharedInterface = nullptr;
  slot.HandleGeneration.fetch_add(1, std::memory_order_acq_rel);
  // Cleared under the lock: a worker's removal mapping and the application's close may both
  // get here at once.
  HANDLE file = slot.hWinUSBFile;
  slot.hWinUSBFile = nullptr;
  if (slot.bCyUSB) {
    for (const THandleEntry& entry : slot.HandleTable) usbhost::CloseHandle(entry.hDevice);
    slot.HandleTable.clear();
    return;
  }
  for (const THandleEntry& entry : slot.HandleTable) WinUsb().Free(entry.hDevice);
  slot.HandleTable.clear();
  usbhost::CloseHandle(file);
}

uint32_t CloseSlotHandles(TDeviceData& slot) {
  uint32_t code = ERROR_SUCCESS;
  try {
    ReleaseHandles(slot);
  } catch (...) {
    code = GetLastError();
    if (code == ERROR_SUCCESS) code = ERROR_GEN_FAILURE;
  }
  slot.bGotHandle = false;
  return code;
}

void CreateSlotMutexes() {
  for (TDeviceData& slot : DeviceTable)
    if (!slot.hHandleTableMutex) slot.hHandleTableMutex = CreateMutexW(nullptr, FALSE, nullptr);
}

void CloseSlotMutexes() {
  for (TDeviceData& slot : DeviceTable) {
    if (slot.hHandleTableMutex) CloseHandle(slot.hHandleTableMutex);
    slot.hHandleTableMutex = nullptr;
  }
}

uint32_t CloseSlot(uint32_t slotNumber) {
  TDeviceData& slot = DeviceTable[slotNumber];
  if (!slot.bGotHandle) {
    if (!slot.bDeviceWasHere) return ERROR_INVALID_HANDLE;
    slot.bDeviceWasHere = false;  // the removed device's slot is released
    return ERROR_SUCCESS;
  }
  slot.bDeviceWasHere = false;
  return CloseSlotHandles(slot);
}

uint32_t impl::TRAVIX_CloseDevice(uint32_t DeviceIndex) {
  uint32_t code = ValidateDeviceIndex(DeviceIndex);
  return code ? code : CloseSlot(DeviceIndex);
}

}  // namespace travix
