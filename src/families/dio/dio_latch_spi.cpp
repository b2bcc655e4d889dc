// The latch record (0x14), the debounced lines (0x15) and the SPI port (0xC0, 0xC1).
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/device_table.h"
#include "families/dio/dio_common.h"
#include "protocol/dio_requests.h"

namespace travix {

namespace {

// The record is three arrays of DIOBytes each, so 3 ports make 9 bytes. On return size holds the
// bytes received while the vector keeps its full length, which lets a caller detect a short answer
// by comparing the two.
uint32_t ReadLatchRecord(uint32_t slotNumber, std::vector<uint8_t>& record, uint32_t& size) {
  record.assign(3 * size_t{DeviceTable[slotNumber].DIOBytes}, 0);
  size = uint32_t(record.size());
  return dio::ReadIn(slotNumber, kDioLatchRecordRequest, 0, 0, size, record.data());
}

// The address takes the high byte and the register the low one: 0x40 and 0x12 give 0x4012.
uint16_t SpiIndex(uint8_t address, uint8_t reg) { return uint16_t(address << 8 | reg); }

uint32_t PrepareSpi(uint32_t& deviceIndex) {
  uint32_t code = PrepareDevice(deviceIndex);
  if (code) return code;
  return DeviceTable[deviceIndex].bDIOSPI ? ERROR_SUCCESS : ERROR_BAD_TOKEN_TYPE;
}

}  // namespace

// No separate reset request is sent: this issues the same record read as DIO_Latch_Read and drops
// the result. The read is the whole effect, so it must stay although its data is unused.
uint32_t impl::DIO_Latch_Reset(uint32_t DeviceIndex) {
  uint32_t code = dio::PrepareExtended(DeviceIndex);
  if (code) return code;
  std::vector<uint8_t> record;
  uint32_t size = 0;
  return ReadLatchRecord(DeviceIndex, record, size);
}

// The record holds three port arrays; the caller's arrays take its second, third and first.
uint32_t impl::DIO_Latch_Read(uint32_t DeviceIndex, uint8_t* pLatchA, uint8_t* pLatchB, uint8_t* pLatchC,
                              uint32_t* pByteCount) {
  uint32_t code = dio::PrepareExtended(DeviceIndex);
  if (code) return code;
  if (!pByteCount) return ERROR_NOACCESS;
  uint32_t ports = DeviceTable[DeviceIndex].DIOBytes;
  // A caller with room for fewer ports gets the first ones of each array. A count of 0 needs no
  // arrays, yet the record is still read and the port count returned, so it serves as a size query
  // that also touches the latches.
  uint32_t copied = std::min(*pByteCount, ports);
  if (copied && (!pLatchA || !pLatchB || !pLatchC)) return ERROR_NOACCESS;
  std::vector<uint8_t> record;
  uint32_t size = 0;
  if ((code = ReadLatchRecord(DeviceIndex, record, size))) return code;
  // A short record is refused before any copy; otherwise the zero fill would pass for latch data.
  if (size < record.size()) return ERROR_INVALID_DATA;
  if (copied) {
    // The offsets step by the device's port count, not by the bytes copied, since the record's
    // layout does not depend on the caller's room.
    std::memcpy(pLatchA, record.data() + ports, copied);
    std::memcpy(pLatchB, record.data() + 2 * ports, copied);
    std::memcpy(pLatchC, record.data(), copied);
  }
  *pByteCount = ports;
  return ERROR_SUCCESS;
}

uint32_t impl::DIO_Deb_ReadAll(uint32_t DeviceIndex, uint8_t* pData) {
  uint32_t code = dio::PrepareExtended(DeviceIndex);
  if (code) return code;
  uint32_t ports = DeviceTable[DeviceIndex].DIOBytes;
  if (ports && !pData) return ERROR_NOACCESS;
  std::vector<uint8_t> lines(ports, 0);
  uint32_t size = ports;
  code = dio::ReadIn(DeviceIndex, kDioDebouncedRequest, 0, 0, size, lines.data());
  // Only the bytes received are copied, so after a short answer the rest of the caller's buffer
  // keeps its old content.
  if (code == ERROR_SUCCESS && size) std::memcpy(pData, lines.data(), std::min(size, ports));
  return code;
}

// The value to write travels in the request's value field and there is no data stage.
uint32_t impl::DIO_SPI_Write(uint32_t DeviceIndex, uint8_t Address, uint8_t Register, uint8_t Value) {
  uint32_t code = PrepareSpi(DeviceIndex);
  return code ? code : dio::SendOut(DeviceIndex, kDioSpiWriteRequest, Value, SpiIndex(Address, Register), 0, nullptr);
}

uint32_t impl::DIO_SPI_Read(uint32_t DeviceIndex, uint8_t Address, uint8_t Register, uint8_t* pValue) {
  uint32_t code = PrepareSpi(DeviceIndex);
  if (code) return code;
  if (!pValue) return ERROR_INVALID_PARAMETER;
  // The byte is read into a local so that the caller's value changes only on success.
  uint8_t value = 0;
  uint32_t size = 1;
  code = dio::ReadIn(DeviceIndex, kDioSpiReadRequest, 0, SpiIndex(Address, Register), size, &value);
  if (code == ERROR_SUCCESS) *pValue = value;
  return code;
}

}  // namespace travix
