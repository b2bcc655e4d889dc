// Writes through the output image (0x10), line reads (0x11) and the word space (0x50).
#include <cstring>
#include <mutex>
#include <vector>

#include "core/device_table.h"
#include "families/dio/dio_common.h"
#include "protocol/dio_requests.h"

namespace travix {

namespace {

// Every write sends the whole image, so ports the caller did not name keep their values. The
// image is changed and copied under its lock and the copy is sent after it, since the send may
// refill the slot (which zeroes the image under the same lock).
template <class F>
uint32_t ChangeAndSendImage(uint32_t slotNumber, F&& change) {
  TDeviceData& slot = DeviceTable[slotNumber];
  std::vector<uint8_t> image;
  {
    std::lock_guard lock(slot.DIOImageLock);
    if (slot.LastDIOData.size() < slot.DIOBytes) slot.LastDIOData.resize(slot.DIOBytes, 0);
    change(slot.LastDIOData.data());
    image.assign(slot.LastDIOData.begin(), slot.LastDIOData.begin() + slot.DIOBytes);
  }
  return dio::SendOut(slotNumber, kDioWriteRequest, 0, 0, uint32_t(image.size()), image.data());
}

// PrepareDevice and the digital I/O capability, the opening checks of every port export.
uint32_t PrepareDio(uint32_t& deviceIndex) {
  uint32_t code = PrepareDevice(deviceIndex);
  if (code) return code;
  return DeviceTable[deviceIndex].DIOBytes ? ERROR_SUCCESS : ERROR_BAD_TOKEN_TYPE;
}

// Reads every port into `lines` (zero-filled, so bytes a short answer leaves out read as 0).
uint32_t ReadLines(uint32_t slotNumber, std::vector<uint8_t>& lines) {
  lines.assign(DeviceTable[slotNumber].DIOBytes, 0);
  uint32_t size = uint32_t(lines.size());
  return dio::ReadIn(slotNumber, kDioReadRequest, 0, 0, size, lines.data());
}

}  // namespace

uint32_t impl::DIO_WriteAll(uint32_t DeviceIndex, uint8_t* pData) {
  uint32_t code = PrepareDio(DeviceIndex);
  if (code) return code;
  if (!pData) return ERROR_INVALID_PARAMETER;
  const uint32_t ports = DeviceTable[DeviceIndex].DIOBytes;
  return ChangeAndSendImage(DeviceIndex, [&](uint8_t* image) { std::memcpy(image, pData, ports); });
}

uint32_t impl::DIO_Write8(uint32_t DeviceIndex, uint32_t ByteIndex, uint8_t Data) {
  uint32_t code = PrepareDio(DeviceIndex);
  if (code) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  if (ByteIndex >= slot.DIOBytes) return ERROR_INVALID_ADDRESS;
  return ChangeAndSendImage(DeviceIndex, [&](uint8_t* image) { image[ByteIndex] = Data; });
}

uint32_t impl::DIO_Write1(uint32_t DeviceIndex, uint32_t BitIndex, uint8_t bData) {
  uint32_t code = PrepareDio(DeviceIndex);
  if (code) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  uint32_t port = BitIndex / 8;
  if (port >= slot.DIOBytes) return ERROR_INVALID_ADDRESS;
  uint8_t bit = uint8_t(1u << (BitIndex % 8));
  return ChangeAndSendImage(DeviceIndex, [&](uint8_t* image) {
    image[port] = uint8_t(bData ? image[port] | bit : image[port] & ~bit);
  });
}

uint32_t impl::DIO_ReadAll(uint32_t DeviceIndex, uint8_t* pData) {
  uint32_t code = PrepareDio(DeviceIndex);
  if (code) return code;
  if (!pData) return ERROR_INVALID_PARAMETER;
  uint32_t size = DeviceTable[DeviceIndex].DIOBytes;
  return dio::ReadIn(DeviceIndex, kDioReadRequest, 0, 0, size, pData);
}

uint32_t impl::DIO_Read8(uint32_t DeviceIndex, uint32_t ByteIndex, uint8_t* pData) {
  uint32_t code = PrepareDio(DeviceIndex);
  if (code) return code;
  if (ByteIndex >= DeviceTable[DeviceIndex].DIOBytes) return ERROR_INVALID_ADDRESS;
  if (!pData) return ERROR_INVALID_PARAMETER;
  std::vector<uint8_t> lines;
  code = ReadLines(DeviceIndex, lines);
  if (code == ERROR_SUCCESS) *pData = lines[ByteIndex];
  return code;
}

uint32_t impl::DIO_Read1(uint32_t DeviceIndex, uint32_t BitIndex, uint8_t* pData) {
  uint32_t code = PrepareDio(DeviceIndex);
  if (code) return code;
  if (BitIndex / 8 >= DeviceTable[DeviceIndex].DIOBytes) return ERROR_INVALID_ADDRESS;
  if (!pData) return ERROR_INVALID_PARAMETER;
  std::vector<uint8_t> lines;
  code = ReadLines(DeviceIndex, lines);
  if (code == ERROR_SUCCESS) *pData = (lines[BitIndex / 8] >> (BitIndex % 8)) & 1;
  return code;
}

uint32_t impl::TRAVIX_OfflineWrite1(uint32_t DeviceIndex, uint32_t Address, uint16_t Value) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  const uint8_t bytes[2] = {uint8_t(Value), uint8_t(Value >> 8)};
  return dio::SendOut(DeviceIndex, kDioWordRequest, uint16_t(Address), uint16_t(Address >> 16), sizeof bytes, bytes);
}

uint32_t impl::TRAVIX_OfflineRead1(uint32_t DeviceIndex, uint32_t Address, uint16_t* pValue) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  if (!pValue) return ERROR_INVALID_PARAMETER;
  uint8_t bytes[2] = {};
  uint32_t size = sizeof bytes;
  code = dio::ReadIn(DeviceIndex, kDioWordRequest, uint16_t(Address), uint16_t(Address >> 16), size, bytes);
  if (code == ERROR_SUCCESS) *pValue = uint16_t(bytes[0] | bytes[1] << 8);
  return code;
}

}  // namespace travix
