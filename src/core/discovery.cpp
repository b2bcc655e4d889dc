// Finding and identifying devices: the device mask, product and name, serial numbers, lookups
// by serial number or EEPROM contents, forgetting removed devices and rebuilding the table.
#include <cstring>
#include <vector>

#include "core/ansi_text.h"
#include "core/capabilities.h"
#include "core/device_table.h"
#include "core/enumeration.h"
#include "core/transport.h"
#include "protocol/identity_requests.h"
#include "protocol/memory_requests.h"
#include "api/impl.h"

namespace travix {

namespace {

constexpr uint32_t kNoSlot = 0xFFFFFFFF;
// A string descriptor's length is one byte: it holds at most 126 characters after its header.
constexpr uint32_t kMaxNameUnits = 127;

// Reads the name into units 0.. of `reply` (header unit first) asking for `units` units.
uint32_t ReadName(uint32_t slot, std::vector<uint16_t>& reply, uint32_t units) {
  uint32_t size = units * 2;
  return impl::GenericVendorRead(slot, kNameRequest, kNameValue, 0, &size, reply.data());
}

// Steps 6 to 8 of QueryDeviceInfo: the name's length in characters, and as much of it as fits.
uint32_t QueryName(uint32_t slot, uint32_t* pNameSize, char* pName) {
  uint32_t room = *pNameSize;
  // Asking for more than a string descriptor can hold would only overflow the request's 16-bit
  // length (a device then answers nothing); the caller's room still bounds the copy.
  uint32_t asked = (room < kMaxNameUnits ? room : kMaxNameUnits) + 1;
  std::vector<uint16_t> reply(asked + 1, 0);  // one more zero, so a full buffer still ends in one
  uint32_t code = ReadName(slot, reply, asked);
  if (code) return code;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(reply.data());
  uint32_t characters = bytes[0] / 2;
  if (characters) --characters;
  if (pName) {
    uint32_t copied = room < characters + 1 ? room : characters + 1;
    WideToAnsi(reply.data() + 1, copied, pName);
  }
  *pNameSize = characters;
  return ERROR_SUCCESS;
}

// Whether the slot's user EEPROM holds `expected` at `start`.
bool EepromMatches(uint32_t slot, uint32_t start, const uint8_t* expected, uint32_t count) {
  uint8_t bytes[256];
  uint32_t size = count;
  return impl::CustomEEPROMRead(slot, start, &size, bytes) == ERROR_SUCCESS && size == count &&
         std::memcmp(bytes, expected, count) == 0;
}

// The lowest slot whose EEPROM matches; the last error tells none (2), one (0) or several (52).
uint32_t FindByEeprom(uint32_t start, const uint8_t* expected, uint32_t count) {
  uint32_t found = kNoSlot;
  DWORD reason = ERROR_FILE_NOT_FOUND;
  for (uint32_t slot = 0; slot < DEVICE_SLOT_COUNT; ++slot) {
    if (!EepromMatches(slot, start, expected, count)) continue;
    if (found == kNoSlot) {
      found = slot;
      reason = ERROR_SUCCESS;
    } else {
      reason = ERROR_DUP_NAME;
    }
  }
  SetLastError(reason);
  return found;
}

}  // namespace

uint32_t impl::GetDevices() {
  EnumerateDevices();
  uint32_t mask = 0;
  for (uint32_t slot = 0; slot < DEVICE_SLOT_COUNT; ++slot)
    if (EnsureDeviceCaps(slot) == ERROR_SUCCESS) mask |= 1u << slot;
  return mask;
}

uint32_t impl::QueryDeviceInfo(uint32_t DeviceIndex, uint32_t* pPID, uint32_t* pNameSize, char* pName,
                               uint32_t* pDIOBytes, uint32_t* pCounters) {
  uint32_t code = ValidateDeviceIndex(DeviceIndex);
  if (code) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  if (!slot.bGotHandle) EnumerateDevices();
  code = EnsureDeviceCaps(DeviceIndex);
  if (code) return code;
  if (pPID) *pPID = slot.PID;
  if (pDIOBytes) *pDIOBytes = slot.DIOBytes;
  if (pCounters) *pCounters = slot.Counters;
  if (!pNameSize) return ERROR_SUCCESS;
  if (!slot.bGetName) {
    *pNameSize = 0;
    return ERROR_SUCCESS;
  }
  return QueryName(DeviceIndex, pNameSize, pName);
}

uint32_t impl::ClearDevices() {
  for (uint32_t slot = DEVICE_SLOT_COUNT; slot-- > 0;) {
    TDeviceData& data = DeviceTable[slot];
    if (!data.bGotHandle) {
      data.bDeviceWasHere = false;
      continue;
    }
    if (EnsureDeviceCaps(slot) != ERROR_SUCCESS || !data.bGetName) continue;
    std::vector<uint16_t> reply(257);
    if (ReadName(slot, reply, 257)) MapTransferError(slot);  // a device that has gone is removed
  }
  return ERROR_SUCCESS;
}

uint32_t impl::ResolveDeviceIndex(uint32_t DeviceIndex) {
  uint32_t code = ValidateDeviceIndex(DeviceIndex);
  SetLastError(code);
  return code ? kNoSlot : DeviceIndex;
}

uint32_t impl::GetDeviceBySerialNumber(uint64_t SerialNumber) {
  for (uint32_t slot = 0; slot < DEVICE_SLOT_COUNT; ++slot) {
    uint64_t serial = 0;
    if (GetDeviceSerialNumber(slot, &serial) == ERROR_SUCCESS && serial == SerialNumber) return slot;
  }
  return kNoSlot;
}

uint32_t impl::GetDeviceByEEPROMByte(uint8_t Data) { return FindByEeprom(0, &Data, 1); }

uint32_t impl::GetDeviceByEEPROMData(uint32_t StartAddress, uint32_t DataSize, uint8_t* pData) {
  if (DataSize > 256) {
    SetLastError(ERROR_BAD_LENGTH);
    return kNoSlot;
  }
  if (DataSize == 0) return ResolveDeviceIndex(DEVICE_INDEX_FIRST);
  if (!pData) {
    SetLastError(ERROR_NOACCESS);
    return kNoSlot;
  }
  return FindByEeprom(StartAddress, pData, DataSize);
}

uint32_t impl::TRAVIX_ReloadDeviceLinks() {
  for (uint32_t slot = 0; slot < DEVICE_SLOT_COUNT; ++slot) TRAVIX_CloseDevice(slot);
  EnumerateDevices();
  return ERROR_SUCCESS;
}

uint32_t impl::GetDeviceSerialNumber(uint32_t DeviceIndex, uint64_t* pSerialNumber) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  if (!pSerialNumber) return ERROR_INVALID_PARAMETER;
  uint8_t bytes[8] = {};
  uint32_t size = sizeof(bytes);
  code = impl::GenericVendorRead(DeviceIndex, kEepromRequest, kSerialNumberAddress, 0, &size, bytes);
  if (code || size != sizeof(bytes)) {
    // A short answer carries no system code; an old one left in the last error must not make a
    // present device look removed.
    if (!code) SetLastError(ERROR_SUCCESS);
    return MapTransferError(DeviceIndex);
  }
  uint64_t serial = 0;
  for (int i = 7; i >= 0; --i) serial = serial << 8 | bytes[i];
  *pSerialNumber = serial ? serial : ~uint64_t(0);
  return *pSerialNumber == ~uint64_t(0) ? ERROR_NOT_SUPPORTED : ERROR_SUCCESS;
}

uint32_t impl::GetDeviceUniqueStr(uint32_t DeviceIndex, uint32_t* pBufferSize, uint8_t* pBuffer) {
  uint64_t serial = 0;
  uint32_t code = GetDeviceSerialNumber(DeviceIndex, &serial);
  if (code) return code;
  if (!pBufferSize || (!pBuffer && *pBufferSize)) return ERROR_INVALID_PARAMETER;
  uint32_t count = *pBufferSize < 8 ? *pBufferSize : 8;
  for (uint32_t i = 0; i < count; ++i) pBuffer[i] = uint8_t(serial >> (8 * i));
  return ERROR_SUCCESS;
}

uint32_t impl::SelectDeviceViaUI(void*, void*, void*, void*, void*, void*, void*) { return ERROR_NOT_SUPPORTED; }

}  // namespace travix
