// The generic vendor-request exports and the last-error export.
#include "core/device_table.h"
#include "core/transport.h"
#include "api/impl.h"

namespace travix {

uint32_t impl::GenericVendorRead(uint32_t DeviceIndex, uint8_t Request, uint16_t Value, uint16_t Index,
                                 uint32_t* pDataSize, void* pData) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  if (!pDataSize) return ERROR_NOACCESS;
  // The size goes on by reference, so *pDataSize is the room on entry and the bytes received on
  // return. ControlRead first cuts it to its low 16 bits, so 0x10010 asks for 16 bytes.
  return VendorControlRead(DeviceIndex, Request, Value, Index, *pDataSize, pData);
}

uint32_t impl::GenericVendorWrite(uint32_t DeviceIndex, uint8_t Request, uint16_t Value, uint16_t Index,
                                  uint32_t DataSize, void* pData) {
  uint32_t code = PrepareDevice(DeviceIndex);
  // VendorControlWrite turns down a null pData unless DataSize is 0, so a request without data may
  // pass null.
  return code ? code : VendorControlWrite(DeviceIndex, Request, Value, Index, DataSize, pData);
}

uint32_t impl::TRAVIX_GetLastError() { return GetLastError(); }

}  // namespace travix
