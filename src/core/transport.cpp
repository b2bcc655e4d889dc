#include "core/transport.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "usbhost/cyusb_header.h"
#include "core/device_data.h"
#include "core/device_table.h"
#include "core/winusb_binding.h"
#include "usbhost/usbhost.h"
#include "os/thread/thread_exit.h"

namespace travix {

namespace {

// Holds a slot's handle-table mutex for a scope.
class THandleTableLock {
 public:
  explicit THandleTableLock(TDeviceData& slot) : mutex(slot.hHandleTableMutex) {
    WaitForSingleObject(mutex, INFINITE);
  }
  ~THandleTableLock() { ReleaseMutex(mutex); }
  THandleTableLock(const THandleTableLock&) = delete;
  THandleTableLock& operator=(const THandleTableLock&) = delete;

 private:
  HANDLE mutex;
};

// The private copy of a transfer's data, with room for the CyUSB header in front. Requests
// of ordinary size use the stack; larger ones a buffer the thread keeps, so a request
// allocates nothing once the thread has met its largest size; very large transfers get a
// buffer of their own instead of pinning it to the thread.
class TTransferBuffer {
 public:
  explicit TTransferBuffer(size_t dataSize) {
    size_t size = CYUSB_HEADER_SIZE + dataSize;
    if (size <= sizeof(local)) {
      bytes = local;
      return;
    }
    constexpr size_t kKeptPerThread = size_t(1) << 20;
    if (size > kKeptPerThread) {
      own.reset(new uint8_t[size]);
      bytes = own.get();
      return;
    }
    constinit static TThreadKey keptKey;
    std::vector<uint8_t>& kept = PerThread<std::vector<uint8_t>>(keptKey);
    if (kept.size() < size) kept.resize(size);
    bytes = kept.data();
  }
  uint8_t* Header() { return bytes; }
  uint8_t* Data() { return bytes + CYUSB_HEADER_SIZE; }

 private:
  uint8_t* bytes;
  std::unique_ptr<uint8_t[]> own;
  alignas(8) uint8_t local[CYUSB_HEADER_SIZE + 512];
};

// Most requests move a handful of bytes: copy those inline rather than through a library call.
inline void CopyBytes(void* to, const void* from, size_t count) {
  if (count > 16) {
    std::memcpy(to, from, count);
    return;
  }
  auto* d = static_cast<uint8_t*>(to);
  auto* s = static_cast<const uint8_t*>(from);
  for (size_t i = 0; i < count; ++i) d[i] = s[i];
}

// The CyUSB handles are opened overlapped, so every DeviceIoControl carries an OVERLAPPED
// with an event of the thread's own and waits for it when the driver answers "pending".
HANDLE ThreadTransferEvent() {
  struct TEvent {
    HANDLE handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~TEvent() {
      if (handle) CloseHandle(handle);
    }
  };
  constinit static TThreadKey eventKey;
  return PerThread<TEvent>(eventKey).handle;
}

BOOL CyIoctl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD& returned) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = ThreadTransferEvent();
  returned = 0;
  if (usbhost::DeviceIoControl(device, code, in, inSize, out, outSize, &returned, &overlapped)) return TRUE;
  if (GetLastError() != ERROR_IO_PENDING) return FALSE;
  return usbhost::GetOverlappedResult(device, &overlapped, &returned, TRUE);
}

uint32_t LastErrorOrGenFailure() {
  DWORD code = GetLastError();
  return code ? code : ERROR_GEN_FAILURE;
}

// One control transfer on a CyUSB handle; `buffer` holds the header and the data stage.
// On success `length` becomes the data bytes the driver returned (clamped to the room).
uint32_t CyControl(HANDLE device, TTransferBuffer& buffer, uint8_t requestType, uint8_t request, uint16_t value,
                   uint16_t index, uint32_t& length) {
  BuildCyControlHeader(buffer.Header(), requestType, request, value, index, length);
  DWORD size = DWORD(CYUSB_HEADER_SIZE + size_t(length));
  DWORD returned = 0;
  if (!CyIoctl(device, IOCTL_CYUSB_CONTROL_TRANSFER, buffer.Header(), size, buffer.Header(), size, returned))
    return LastErrorOrGenFailure();
  DWORD received = std::min(returned, size);
  length = received > CYUSB_HEADER_SIZE ? received - CYUSB_HEADER_SIZE : 0;
  return ERROR_SUCCESS;
}

usbhost::WINUSB_SETUP_PACKET SetupPacket(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                                         uint32_t length) {
  return {requestType, request, value, index, USHORT(length)};
}

// The control IN path shared by vendor reads and CyUSB descriptor reads.
uint32_t ControlRead(uint32_t slotNumber, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                     uint32_t& length, void* buffer) {
  if (length && !buffer) return ERROR_NOACCESS;
  // The setup packet carries the low 16 bits of the length: no more can arrive, so no more is
  // allocated or copied, whatever size the caller claims.
  length &= 0xFFFF;
  TDeviceData& slot = DeviceTable[slotNumber];
  TTransferBuffer copy(length);
  CopyBytes(copy.Data(), buffer, length);
  if (slot.bCyUSB) {
    uint32_t code =
        CyControl(GetThreadDeviceHandle(slotNumber), copy, requestType, request, value, index, length);
    if (code == ERROR_SUCCESS) CopyBytes(buffer, copy.Data(), length);
    return code;
  }
  ULONG transferred = 0;
  if (!WinUsb().WinUsb_ControlTransfer(GetThreadDeviceHandle(slotNumber),
                                       SetupPacket(requestType, request, value, index, length), copy.Data(), length,
                                       &transferred, nullptr))
    return MapTransferError(slotNumber);
  length = std::min<uint32_t>(transferred, length);
  CopyBytes(buffer, copy.Data(), length);
  return ERROR_SUCCESS;
}

// What a thread remembers of its own CyUSB handle per slot, valid while the slot's
// HandleGeneration stands; a request then skips the table and its mutex.
struct TThreadHandleMemo {
  uint32_t Generation;
  HANDLE Handle;
};

// Per slot, the HandleGeneration under which this thread last took a handle, with bit 32 set;
// 0 when the slot had none. A failure is the device's removal only while that generation
// stands: by the time a late failure is mapped the slot may hold a new device.
constexpr uint64_t kTaken = uint64_t(1) << 32;

struct TThreadHandles {
  TThreadHandleMemo Memo[DEVICE_SLOT_COUNT]{};
  uint64_t TakenGeneration[DEVICE_SLOT_COUNT]{};
  TSlotDevice Served[DEVICE_SLOT_COUNT]{};  // ServeOnlyDevice's binding; 0: any device
};
constinit TThreadKey threadHandlesKey;
TThreadHandles& ThreadHandles() { return PerThread<TThreadHandles>(threadHandlesKey); }

// 0 for a thread that never took a handle.
uint64_t ThreadTakenGeneration(uint32_t slotNumber) {
  const auto* handles = static_cast<const TThreadHandles*>(ThreadValue(threadHandlesKey));
  return handles ? handles->TakenGeneration[slotNumber] : 0;
}

HANDLE Taken(TThreadHandles& mine, uint32_t slotNumber, uint32_t generation, HANDLE device) {
  mine.TakenGeneration[slotNumber] = kTaken | generation;
  return device;
}

HANDLE TakenNone(TThreadHandles& mine, uint32_t slotNumber) {
  mine.TakenGeneration[slotNumber] = 0;
  return INVALID_HANDLE_VALUE;
}

HANDLE ThreadCyUsbHandle(TThreadHandles& mine, uint32_t slotNumber, TDeviceData& slot) {
  std::vector<THandleEntry>& table = slot.HandleTable;
  DWORD thread = GetCurrentThreadId();
  auto entry = std::find_if(table.begin(), table.end(), [thread](const THandleEntry& e) { return e.ThreadID == thread; });
  HANDLE device;
  if (entry != table.end() && entry->hDevice != INVALID_HANDLE_VALUE) {
    device = entry->hDevice;
  } else {
    // A failed open is stored too: the transfer that uses it fails with 6 and closes the slot.
    device = usbhost::CreateFileA(slot.DevPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED, nullptr);
    table.push_back({thread, device});
  }
  if (device != INVALID_HANDLE_VALUE)
    mine.Memo[slotNumber] = {slot.HandleGeneration.load(std::memory_order_relaxed), device};
  return device;
}

}  // namespace

HANDLE GetThreadDeviceHandle(uint32_t slotNumber) {
  TDeviceData& slot = DeviceTable[slotNumber];
  // The generation is read before the handle: a release clears the shared handle before it
  // moves the generation on, so the handle is never older than the generation recorded.
  uint32_t generation = slot.HandleGeneration.load(std::memory_order_acquire);
  TThreadHandles& mine = ThreadHandles();
  const TSlotDevice served = mine.Served[slotNumber];
  if (served && uint32_t(served) != generation) return TakenNone(mine, slotNumber);
  if (slot.bCyUSB) {
    const TThreadHandleMemo& memo = mine.Memo[slotNumber];
    if (memo.Handle && memo.Generation == generation) return Taken(mine, slotNumber, generation, memo.Handle);
  } else if (HANDLE shared = slot.hSharedInterface.load(std::memory_order_acquire)) {
    // It may be newer than the generation, though: one stored after a release moved the
    // generation on. A bound thread reads the generation again to know the handle is its own.
    if (served && slot.HandleGeneration.load(std::memory_order_acquire) != generation)
      return TakenNone(mine, slotNumber);
    return Taken(mine, slotNumber, generation, shared);
  }
  THandleTableLock lock(slot);
  // A slot whose device is gone opens and records nothing: the table must be empty when the
  // slot is filled again (a worker may still send a request after the removal).
  if (!slot.bGotHandle) return TakenNone(mine, slotNumber);
  generation = slot.HandleGeneration.load(std::memory_order_relaxed);
  if (served && uint32_t(served) != generation) return TakenNone(mine, slotNumber);
  if (slot.bCyUSB) return Taken(mine, slotNumber, generation, ThreadCyUsbHandle(mine, slotNumber, slot));
  std::vector<THandleEntry>& table = slot.HandleTable;
  if (table.empty()) {
    usbhost::WINUSB_INTERFACE_HANDLE device = nullptr;
    WinUsb().WinUsb_Initialize(slot.hWinUSBFile, &device);
    table.push_back({0, device});
  }
  slot.hSharedInterface.store(table.front().hDevice, std::memory_order_release);
  return Taken(mine, slotNumber, generation, table.front().hDevice);
}

TSlotDevice CurrentSlotDevice(uint32_t slot) {
  return kTaken | DeviceTable[slot].HandleGeneration.load(std::memory_order_acquire);
}

TSlotDevice LastRequestedDevice(uint32_t slot) { return ThreadTakenGeneration(slot); }

void ServeOnlyDevice(uint32_t slot, TSlotDevice device) { ThreadHandles().Served[slot] = device; }

void AddThreadDeviceHandle(uint32_t slotNumber, HANDLE device) {
  TDeviceData& slot = DeviceTable[slotNumber];
  THandleTableLock lock(slot);
  slot.HandleTable.push_back({GetCurrentThreadId(), device});
}

uint32_t VendorControlRead(uint32_t slot, uint8_t request, uint16_t value, uint16_t index, uint32_t& length,
                           void* buffer) {
  return ControlRead(slot, VENDOR_REQUEST_IN, request, value, index, length, buffer);
}

uint32_t CyUSBControlRead(uint32_t slot, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                          uint32_t& length, void* buffer) {
  return ControlRead(slot, requestType | 0x80, request, value, index, length, buffer);
}

uint32_t VendorControlWrite(uint32_t slotNumber, uint8_t request, uint16_t value, uint16_t index, uint32_t length,
                            const void* data) {
  if (length && !data) return ERROR_NOACCESS;
  TDeviceData& slot = DeviceTable[slotNumber];
  TTransferBuffer copy(length);
  CopyBytes(copy.Data(), data, length);
  if (slot.bCyUSB) {
    uint32_t sent = length;
    if (CyControl(GetThreadDeviceHandle(slotNumber), copy, VENDOR_REQUEST_OUT, request, value, index, sent))
      return MapTransferError(slotNumber);
    return ERROR_SUCCESS;
  }
  ULONG transferred = 0;
  if (!WinUsb().WinUsb_ControlTransfer(GetThreadDeviceHandle(slotNumber),
                                       SetupPacket(VENDOR_REQUEST_OUT, request, value, index, length), copy.Data(),
                                       length, &transferred, nullptr))
    return MapTransferError(slotNumber);
  return ERROR_SUCCESS;
}

uint32_t RawCyUSBControlWrite(HANDLE file, uint8_t request, uint16_t value, uint16_t index, uint32_t length,
                              const void* data) {
  if (length && !data) return ERROR_NOACCESS;
  TTransferBuffer copy(length);
  CopyBytes(copy.Data(), data, length);
  return CyControl(file, copy, VENDOR_REQUEST_OUT, request, value, index, length);
}

static uint32_t BulkTransfer(uint32_t slotNumber, uint8_t pipeId, void* buffer, uint32_t size,
                             uint32_t* transferred, bool write) {
  TDeviceData& slot = DeviceTable[slotNumber];
  DWORD moved = 0;
  BOOL ok;
  if (slot.bCyUSB) {
    uint8_t header[CYUSB_HEADER_SIZE];
    BuildCyDataHeader(header, pipeId);
    ok = CyIoctl(GetThreadDeviceHandle(slotNumber), IOCTL_CYUSB_DATA_TRANSFER, header, CYUSB_HEADER_SIZE, buffer, size, moved);
    moved = std::min<DWORD>(moved, size);
  } else {
    SetLastError(ERROR_GEN_FAILURE);  // a pipe call that fails without a code still fails
    HANDLE device = GetThreadDeviceHandle(slotNumber);
    ULONG count = 0;
    ok = write ? WinUsb().WinUsb_WritePipe(device, pipeId, static_cast<UCHAR*>(buffer), size, &count, nullptr)
               : WinUsb().WinUsb_ReadPipe(device, pipeId, static_cast<UCHAR*>(buffer), size, &count, nullptr);
    moved = count;
  }
  if (transferred) *transferred = moved;
  return ok ? ERROR_SUCCESS : MapTransferError(slotNumber);
}

uint32_t BulkReadPipe(uint32_t slot, uint8_t pipeId, void* buffer, uint32_t size, uint32_t* transferred) {
  return BulkTransfer(slot, pipeId, buffer, size, transferred, false);
}

uint32_t BulkWritePipe(uint32_t slot, uint8_t pipeId, const void* data, uint32_t size, uint32_t* transferred) {
  // The drivers take a non-const buffer for both directions; an OUT pipe never writes to it.
  return BulkTransfer(slot, pipeId, const_cast<void*>(data), size, transferred, true);
}

uint32_t AbortPipe(uint32_t slotNumber, TSlotDevice device, uint8_t pipeId) {
  if (!DeviceTable[slotNumber].bCyUSB && !WinUsb().WinUsb_AbortPipe) return ERROR_NOT_SUPPORTED;
  // Bound to the device for this call alone: the caller is an application thread, and an abort
  // must never reach a device that has taken the slot since.
  TSlotDevice& served = ThreadHandles().Served[slotNumber];
  const TSlotDevice before = served;
  served = device;
  BOOL ok;
  if (DeviceTable[slotNumber].bCyUSB) {
    DWORD returned = 0;
    ok = CyIoctl(GetThreadDeviceHandle(slotNumber), IOCTL_CYUSB_ABORT_PIPE, &pipeId, 1, nullptr, 0, returned);
  } else {
    SetLastError(ERROR_GEN_FAILURE);
    ok = WinUsb().WinUsb_AbortPipe(GetThreadDeviceHandle(slotNumber), pipeId);
  }
  const uint32_t code = ok ? ERROR_SUCCESS : MapTransferError(slotNumber);
  served = before;
  return code;
}

uint32_t MapTransferError(uint32_t slotNumber) {
  DWORD code = GetLastError();
  switch (code) {
    case ERROR_SUCCESS:
      return ERROR_GEN_FAILURE;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_HANDLE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED: {
      // Only while the handle's generation stands, checked and marked under the table lock
      // that every release takes: a transfer that found no handle, or whose handle a removal
      // or reload has released since, leaves the slot (maybe refilled by now) alone. Its
      // caller's device did leave, so the code is the same.
      TDeviceData& slot = DeviceTable[slotNumber];
      uint64_t taken = ThreadTakenGeneration(slotNumber);
      if (!(taken & kTaken)) return ERROR_DEVICE_REMOVED;
      THandleTableLock lock(slot);
      if (uint32_t(taken) != slot.HandleGeneration.load(std::memory_order_relaxed)) return ERROR_DEVICE_REMOVED;
      // Marked as removed before its handles go: a call on another thread must never find the
      // slot without a handle and unmarked, which reads as a slot never filled (2).
      slot.bDeviceWasHere = true;
      if (slot.bGotHandle) CloseSlotHandles(slot);
      slot.bOpen = false;
      slot.bDACOpen = false;
      slot.bDACClosing = false;
      return ERROR_DEVICE_REMOVED;
    }
    default:
      return code;
  }
}

}  // namespace travix
