// The TRAVIX_Sim... calls (travix_sim.h). A detached device keeps answering the calls that
// read what happened to it (log, open handles, path) until TRAVIX_SimReset; the calls that
// act on the device give 2 once it is detached.
#include <cstring>
#include <mutex>

#include "api/impl.h"
#include "usbhost/usbhost.h"
#include "sim/memory_areas.h"
#include "sim/registry.h"

namespace travix::impl {

using sim::FindDevice;
using sim::FindPluggedDevice;
using sim::TDeviceRef;

uint32_t TRAVIX_SimAttach(uint32_t productId, uint32_t driverPath, uint64_t serialNumber, const char* name,
                          uint32_t* simId) {
  // Checked before attaching, or a device would exist whose id the caller never learns.
  if (!simId) return ERROR_INVALID_PARAMETER;
  return sim::AttachDevice(productId, driverPath, serialNumber, name, simId);
}

uint32_t TRAVIX_SimDetach(uint32_t simId) {
  TDeviceRef device = FindPluggedDevice(simId);
  if (!device) return ERROR_FILE_NOT_FOUND;
  // The device's Mutex is not taken: the flag is atomic, so a detach need not wait for a transfer
  // that holds the lock from start to end.
  device->Unplug();
  return 0;
}

uint32_t TRAVIX_SimUnplugAfter(uint32_t simId, uint32_t transfers) {
  TDeviceRef device = FindPluggedDevice(simId);
  if (!device) return ERROR_FILE_NOT_FOUND;
  std::lock_guard lock(device->Mutex);
  // Zero unplugs at once; any other count is left to RunTransfer, which asks the countdown after
  // each transfer it has logged.
  if (transfers == 0)
    device->Unplug();
  else
    device->Faults.UnplugAfter(transfers);
  return 0;
}

uint32_t TRAVIX_SimReset() {
  sim::ResetDevices();
  return 0;
}

uint32_t TRAVIX_SimLogCount(uint32_t simId, uint32_t* count) {
  // The argument check goes in with the lookup and comes back through Result(), so neither count
  // nor the device may be used before that test.
  sim::TLockedDevice device(simId, count != nullptr);
  if (uint32_t result = device.Result()) return result;
  *count = device->Log.Count();
  return 0;
}

uint32_t TRAVIX_SimLogEntry(uint32_t simId, uint32_t entry, TTravixSimTransfer* transfer, uint8_t* data,
                            uint32_t* dataSize) {
  // A null data pointer is accepted only with *dataSize 0, which makes the call a size query.
  sim::TLockedDevice device(simId, dataSize && (data || *dataSize == 0));
  if (uint32_t result = device.Result()) return result;
  const sim::TLogRecord* record = device->Log.Entry(entry);
  if (!record) return ERROR_INVALID_INDEX;
  // Filled in before the size test, so a size query also gets the transfer's description.
  if (transfer) *transfer = record->Transfer;
  // The caller's room is saved because *dataSize is overwritten next. With room 16 and a 64-byte
  // record, *dataSize becomes 64, nothing is copied, and a second call with 64 succeeds.
  uint32_t room = *dataSize;
  *dataSize = record->DataLen;
  if (room < record->DataLen) return ERROR_INSUFFICIENT_BUFFER;
  device->Log.CopyData(*record, data);
  return 0;
}

uint32_t TRAVIX_SimLogClear(uint32_t simId) {
  sim::TLockedDevice device(simId);
  if (uint32_t result = device.Result()) return result;
  device->Log.Clear();
  return 0;
}

uint32_t TRAVIX_SimLogCapture(uint32_t simId, uint32_t capture) {
  sim::TLockedDevice device(simId, capture <= 1);
  if (uint32_t result = device.Result()) return result;
  device->Log.SetCapture(capture != 0);
  return 0;
}

uint32_t TRAVIX_SimFailNext(uint32_t simId, uint32_t count, uint32_t systemError) {
  TDeviceRef device = FindPluggedDevice(simId);
  if (!device) return ERROR_FILE_NOT_FOUND;
  // Transfers consult Faults under this lock, so one already running finishes first and the
  // failures start with a later one.
  std::lock_guard lock(device->Mutex);
  device->Faults.FailNext(count, systemError);
  return 0;
}

uint32_t TRAVIX_SimShortReply(uint32_t simId, uint8_t requestType, uint8_t request, uint32_t length) {
  TDeviceRef device = FindPluggedDevice(simId);
  if (!device) return ERROR_FILE_NOT_FOUND;
  std::lock_guard lock(device->Mutex);
  // Deliver applies the limit to control IN requests only; an OUT request keeps its full length.
  device->Faults.ShortReply(requestType, request, length);
  return 0;
}

uint32_t TRAVIX_SimMemory(uint32_t simId, uint32_t area, uint32_t offset, void* buffer, uint32_t size,
                          uint32_t write) {
  TDeviceRef device = FindPluggedDevice(simId);
  if (!device) return ERROR_FILE_NOT_FOUND;
  // Tested after the lookup, so an unknown id gives 2 whatever the other arguments are.
  if (write > 1) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(device->Mutex);
  return sim::AccessMemory(*device, area, offset, buffer, size, write != 0);
}

uint32_t TRAVIX_SimOpenHandles(uint32_t simId, uint32_t* count) {
  // No lock is needed: the counter is atomic, and the answer comes even while a transfer holds
  // Mutex.
  TDeviceRef device = FindDevice(simId);
  if (!device) return ERROR_FILE_NOT_FOUND;
  if (!count) return ERROR_INVALID_PARAMETER;
  *count = device->OpenHandles.load();
  return 0;
}

uint32_t TRAVIX_SimDevicePath(uint32_t simId, char* path, uint32_t* size) {
  TDeviceRef device = FindDevice(simId);
  if (!device) return ERROR_FILE_NOT_FOUND;
  if (!size || (!path && *size > 0)) return ERROR_INVALID_PARAMETER;
  // The size counts the terminator, so it is at least 1. A null path, allowed only with *size 0,
  // therefore always leaves at the room test and never reaches the copy.
  uint32_t room = *size;
  *size = static_cast<uint32_t>(device->Path.size() + 1);
  if (room < *size) return ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(path, device->Path.c_str(), *size);
  return 0;
}

uint32_t TRAVIX_SimBulkInPush(uint32_t simId, uint8_t pipeId, const void* data, uint32_t size) {
  TDeviceRef device = FindPluggedDevice(simId);
  if (!device) return ERROR_FILE_NOT_FOUND;
  // Only an IN address passes; an OUT pipe gives 87. The pointer may be fetched before locking
  // because it stays valid, but the bytes behind it need Mutex.
  sim::TByteRing* pipe = pipeId & 0x80 ? device->PipeData(pipeId) : nullptr;
  if (!pipe || (!data && size > 0)) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(device->Mutex);
  pipe->Push(static_cast<const uint8_t*>(data), size);
  device->WakeReaders();
  return 0;
}

uint32_t TRAVIX_SimSetInWait(uint32_t simId, uint32_t milliseconds) {
  TDeviceRef device = FindPluggedDevice(simId);
  if (!device) return ERROR_FILE_NOT_FOUND;
  std::lock_guard lock(device->Mutex);
  device->InWaitMs = milliseconds;
  // Reads already waiting are woken so that they can look at the new limit.
  device->WakeReaders();
  return 0;
}

// What a device received stays takeable after it is detached, as its log stays readable.
uint32_t TRAVIX_SimBulkOutTake(uint32_t simId, uint8_t pipeId, void* data, uint32_t* size) {
  TDeviceRef device = FindDevice(simId);
  if (!device) return ERROR_FILE_NOT_FOUND;
  sim::TByteRing* pipe = pipeId & 0x80 ? nullptr : device->PipeData(pipeId);
  // *size goes in as the room and comes out as the count taken. Unlike the log and path calls, a
  // small buffer is no error here.
  if (!pipe || !size || (!data && *size > 0)) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(device->Mutex);
  *size = static_cast<uint32_t>(pipe->Take(static_cast<uint8_t*>(data), *size));
  return 0;
}

uint32_t TRAVIX_SimSetWinUsbAvailable(uint32_t available) {
  if (available > 1) return ERROR_INVALID_PARAMETER;
  // This setting belongs to the host, not to one device, hence no simId.
  usbhost::SetWinUsbAvailable(available != 0);
  return 0;
}

}  // namespace travix::impl
