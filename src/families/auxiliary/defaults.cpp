// The power-on defaults: save, restore, and the table written and read as an opaque block.
#include <cstring>
#include <vector>

#include "protocol/defaults_commands.h"
#include "core/capabilities.h"
#include "core/device_table.h"
#include "protocol/dio_requests.h"
#include "api/impl.h"

namespace travix {

namespace {

// PrepareDevice, then the firmware's extended commands.
uint32_t PrepareExtended(uint32_t& deviceIndex) {
  uint32_t code = PrepareDevice(deviceIndex);
  return code ? code : RequireFirmware20(deviceIndex);
}

// The common checks and the table's count, then the caller's bytes copied (the read lands in
// the copy, so bytes the device does not send keep the caller's values).
uint32_t PrepareTable(uint32_t& deviceIndex, const uint8_t* table, const uint32_t* size, std::vector<uint8_t>& copy) {
  uint32_t code = PrepareExtended(deviceIndex);
  if (code) return code;
  if (!size) return ERROR_NOACCESS;
  if (*size > kDefaultsTableMax) return ERROR_BAD_LENGTH;
  if (*size && !table) return ERROR_NOACCESS;
  copy.assign(table, table + *size);
  return ERROR_SUCCESS;
}

uint32_t SendGuarded(uint32_t deviceIndex, uint16_t subCommand) {
  uint32_t code = PrepareExtended(deviceIndex);
  if (code) return code;
  return impl::GenericVendorWrite(deviceIndex, kExtendedRequest, EXT_WRITE_GUARD, subCommand, 0, nullptr);
}

}  // namespace

uint32_t impl::TRAVIX_SaveStateAsDefaults(uint32_t DeviceIndex) { return SendGuarded(DeviceIndex, kDefaultsSaveState); }

uint32_t impl::TRAVIX_RestoreFactoryDefaults(uint32_t DeviceIndex) {
  return SendGuarded(DeviceIndex, kDefaultsRestoreFactory);
}

uint32_t impl::TRAVIX_SetDefaultsTable(uint32_t DeviceIndex, uint8_t* pTable, uint32_t* pSize) {
  std::vector<uint8_t> table;
  uint32_t code = PrepareTable(DeviceIndex, pTable, pSize, table);
  if (code) return code;
  return impl::GenericVendorWrite(DeviceIndex, kExtendedRequest, EXT_WRITE_GUARD, kDefaultsWriteTable,
                                  uint32_t(table.size()), table.data());
}

uint32_t impl::TRAVIX_GetDefaultsTable(uint32_t DeviceIndex, uint8_t* pTable, uint32_t* pSize) {
  std::vector<uint8_t> buffer;
  uint32_t code = PrepareTable(DeviceIndex, pTable, pSize, buffer);
  if (code) return code;
  uint32_t received = *pSize;
  code = impl::GenericVendorRead(DeviceIndex, kExtendedRequest, 0, kDefaultsReadTable, &received, buffer.data());
  if (code) return code;
  if (received > *pSize) received = *pSize;
  if (received) std::memcpy(pTable, buffer.data(), received);
  *pSize = received;
  return ERROR_SUCCESS;
}

}  // namespace travix
