// The ZRT family's functions: synchronisation clock, debounce, repeated port reads, DAC range
// limits and the combined digital and DAC write. Each packs one vendor request.
#include <cstring>
#include <vector>

#include "families/auxiliary/zrt_codes.h"
#include "core/device_table.h"
#include "core/transport.h"
#include "protocol/auxiliary_requests.h"
#include "protocol/dio_requests.h"
#include "protocol/memory_requests.h"
#include "api/impl.h"

namespace travix {

namespace {

constexpr uint32_t kRangeLimitsSize = 32;

// Adds the debounce conditions to PrepareDevice. The index goes by reference because the callers
// go on with it as PrepareDevice leaves it; the table is looked up only once that step has
// succeeded.
uint32_t PrepareDebounce(uint32_t& deviceIndex) {
  uint32_t code = PrepareDevice(deviceIndex);
  if (code) return code;
  const TDeviceData& slot = DeviceTable[deviceIndex];
  return slot.DIOBytes == 0 || !slot.bDIODebounce ? ERROR_BAD_TOKEN_TYPE : ERROR_SUCCESS;
}

}  // namespace

// The four doubles are input and output. They receive the values the codes stand for before the
// request goes out, so they change even when the write fails. A rate of 700 gives 3000 / 700 =
// 4.29, hence code 4, and 750 comes back.
uint32_t impl::DIO_ZRT_DoSync(uint32_t DeviceIndex, double* pRate, double* pT1, double* pT2, double* pT3) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  if (!DeviceTable[DeviceIndex].bSetCustomClocks) return ERROR_BAD_TOKEN_TYPE;
  if (!pRate || !pT1 || !pT2 || !pT3) return ERROR_INVALID_PARAMETER;
  TSyncCodes sync = SyncCodesFor(*pRate, *pT1, *pT2, *pT3);
  *pRate = sync.Rate;
  *pT1 = sync.T[0];
  *pT2 = sync.T[1];
  *pT3 = sync.T[2];
  return impl::GenericVendorWrite(DeviceIndex, kSyncClockRequest, sync.Value(), sync.Index(), 0, nullptr);
}

uint32_t impl::DIO_ZRT_DebounceSet(uint32_t DeviceIndex, uint32_t Debounce) {
  uint32_t code = PrepareDebounce(DeviceIndex);
  if (code) return code;
  return impl::GenericVendorWrite(DeviceIndex, kZrtDebounceRequest, uint16_t(Debounce), kZrtDebounceSet, 0, nullptr);
}

uint32_t impl::DIO_ZRT_DebounceReadAll(uint32_t DeviceIndex, uint8_t* pData) {
  uint32_t code = PrepareDebounce(DeviceIndex);
  if (code) return code;
  if (!pData) return ERROR_INTERNAL_ERROR;  // where the unchecked read would have faulted
  // Two bytes for each DIO byte: with 4 DIO bytes the caller must provide room for 8.
  uint32_t size = 2 * DeviceTable[DeviceIndex].DIOBytes;
  return impl::GenericVendorRead(DeviceIndex, kZrtDebounceRequest, 0, kZrtDebounceRead, &size, pData);
}

// Fills the buffer with successive snapshots of the ports. *pSize is the room in bytes on entry
// and the bytes of whole snapshots on return: room for 10 with 4 ports gives two reads and 8. Room
// for less than one snapshot gives success with 0 bytes and no read.
uint32_t impl::DIO_ZRT_ReadAllString(uint32_t DeviceIndex, uint8_t* pData, uint32_t* pSize) {
  if (!pSize) return ERROR_INTERNAL_ERROR;
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) {
    *pSize = 0;
    return code;
  }
  uint32_t ports = DeviceTable[DeviceIndex].DIOBytes;
  if (ports == 0) {
    *pSize = 0;
    return ERROR_BAD_TOKEN_TYPE;
  }
  uint32_t room = *pSize, delivered = 0;
  if (room >= ports && !pData) {
    *pSize = 0;
    return ERROR_INTERNAL_ERROR;
  }
  for (; room >= ports; room -= ports, delivered += ports) {
    uint32_t size = ports;
    code = impl::GenericVendorRead(DeviceIndex, kDioReadRequest, 0, 0, &size, pData + delivered);
    if (code || size < ports) break;  // a short snapshot is not counted
  }
  *pSize = delivered;
  return code;
}

uint32_t impl::DAC_ZRT_SetRangeLimits(uint32_t DeviceIndex, uint8_t* pLimits) {
  if (!pLimits) return ERROR_NOACCESS;
  // Flag and limits share one buffer so that they go out in a single 33-byte write.
  uint8_t record[1 + kRangeLimitsSize];
  record[0] = 0x01;
  std::memcpy(record + 1, pLimits, kRangeLimitsSize);
  return impl::GenericVendorWrite(DeviceIndex, kEepromRequest, kRangeLimitsAddress, 0, sizeof record, record);
}

// Writes the flag byte alone, at the address the limits record starts at; the 32 bytes behind it
// are not part of this request.
uint32_t impl::DAC_ZRT_ClearRangeLimits(uint32_t DeviceIndex) {
  uint8_t flag = 0x00;
  return impl::GenericVendorWrite(DeviceIndex, kEepromRequest, kRangeLimitsAddress, 0, 1, &flag);
}

uint32_t impl::DACDIO_WriteAll(uint32_t DeviceIndex, uint16_t* pDACValues, uint8_t* pPortData) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  const TDeviceData& slot = DeviceTable[DeviceIndex];
  if (slot.DIOBytes == 0 || slot.ImmDACs == 0 || slot.bDACDIOStream) return ERROR_BAD_TOKEN_TYPE;
  if (!pDACValues || !pPortData) return ERROR_INTERNAL_ERROR;  // where the unchecked copy would have faulted
  // Layout: DIO byte count, port bytes, DAC byte count, DAC values. With 2 DIO bytes and 4 DACs
  // that is 2 + 2 + 8 = 12 bytes, the counts at 0 and 3.
  std::vector<uint8_t> block(2 + slot.DIOBytes + 2 * slot.ImmDACs);
  block[0] = uint8_t(slot.DIOBytes);
  std::memcpy(&block[1], pPortData, slot.DIOBytes);
  block[1 + slot.DIOBytes] = uint8_t(2 * slot.ImmDACs);
  std::memcpy(&block[2 + slot.DIOBytes], pDACValues, 2 * slot.ImmDACs);  // the caller's byte order
  return VendorControlWrite(DeviceIndex, kCombinedWriteRequest, 0, 0, uint32_t(block.size()), block.data());
}

}  // namespace travix
