// The power-on defaults: save, restore, and the table written and read as an opaque block.
#include <cstring>
#include <vector>

#include "auxiliary/ext_guard.h"
#include "core/capabilities.h"
#include "core/device_table.h"
#include "exports/impl.h"

namespace travix {

namespace {

constexpr uint8_t kExtendedRequest = 0x3C;
constexpr uint16_t kSaveState = 0x10;
constexpr uint16_t kRestoreFactory = 0x11;
constexpr uint16_t kReadTable = 0x20;
constexpr uint16_t kWriteTable = 0x22;
constexpr uint32_t kMaxTableSize = 1024;

// PrepareDevice, then the firmware's extended commands.
uint32_t PrepareExtended(uint32_t& deviceIndex) {
  // PrepareDevice goes first because RequireFirmware20 indexes DeviceTable without checking the
  // number. The latter queries the version only until one answer has passed, then relies on
  // slot.bFirmware20.
  uint32_t code = PrepareDevice(deviceIndex);
  return code ? code : RequireFirmware20(deviceIndex);
}

// Sends a sub-command in the index field with EXT_WRITE_GUARD in the value field, once the device
// has passed PrepareExtended.
uint32_t SendGuarded(uint32_t deviceIndex, uint16_t subCommand, uint32_t size, void* data) {
  uint32_t code = PrepareExtended(deviceIndex);
  if (code) return code;
  return impl::GenericVendorWrite(deviceIndex, kExtendedRequest, EXT_WRITE_GUARD, subCommand, size, data);
}

}  // namespace

uint32_t impl::TRAVIX_SaveStateAsDefaults(uint32_t DeviceIndex) {
  return SendGuarded(DeviceIndex, kSaveState, 0, nullptr);
}

uint32_t impl::TRAVIX_RestoreFactoryDefaults(uint32_t DeviceIndex) {
  return SendGuarded(DeviceIndex, kRestoreFactory, 0, nullptr);
}

// Reads the table's length from *pSize and leaves it unchanged. More than 1024 bytes is refused,
// not cut; with a size of 0, pTable may be null.
uint32_t impl::TRAVIX_SetDefaultsTable(uint32_t DeviceIndex, uint8_t* pTable, uint32_t* pSize) {
  uint32_t code = PrepareExtended(DeviceIndex);
  if (code) return code;
  if (!pSize) return ERROR_NOACCESS;
  uint32_t size = *pSize;
  if (size > kMaxTableSize) return ERROR_BAD_LENGTH;
  if (size && !pTable) return ERROR_NOACCESS;
  std::vector<uint8_t> table(pTable, pTable + size);
  return impl::GenericVendorWrite(DeviceIndex, kExtendedRequest, EXT_WRITE_GUARD, kWriteTable, size, table.data());
}

// *pSize is the buffer's capacity going in and the number of bytes stored coming out; on failure
// neither it nor pTable is changed.
uint32_t impl::TRAVIX_GetDefaultsTable(uint32_t DeviceIndex, uint8_t* pTable, uint32_t* pSize) {
  uint32_t code = PrepareExtended(DeviceIndex);
  if (code) return code;
  if (!pSize) return ERROR_NOACCESS;
  uint32_t size = *pSize;
  if (size > kMaxTableSize) return ERROR_BAD_LENGTH;
  if (size && !pTable) return ERROR_NOACCESS;
  // The read lands in a copy, so bytes the device does not send keep the caller's values.
  std::vector<uint8_t> buffer(pTable, pTable + size);
  uint32_t received = size;
  code = impl::GenericVendorRead(DeviceIndex, kExtendedRequest, 0, kReadTable, &received, buffer.data());
  if (code) return code;
  // Keeps the copy within both buffers. If the caller offers 256 bytes and the device sends 64, 64
  // are copied and *pSize becomes 64.
  if (received > size) received = size;
  if (received) std::memcpy(pTable, buffer.data(), received);
  *pSize = received;
  return ERROR_SUCCESS;
}

}  // namespace travix
