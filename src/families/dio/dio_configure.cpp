// Port configuration: directions, outputs and tristate control, whole (0x12 in its two forms),
// read back (0x13) and by selected bits (0x1F).
#include <cstring>
#include <mutex>
#include <vector>

#include "core/device_table.h"
#include "families/dio/dio_common.h"
#include "protocol/dio_requests.h"

namespace travix {

namespace {

using dio::DirectionBytes;
using dio::TristateBytes;

// The 0x12 data stage: port data, direction mask, then the third part of the form.
uint32_t SendConfiguration(uint32_t slotNumber, uint16_t value, uint16_t index, const uint8_t* outMask,
                           const uint8_t* data, const uint8_t* third, uint32_t thirdSize) {
  // The image takes the new port data before the send and keeps it even if the send fails. Its
  // lock covers only the resize and copy and is gone by the time SendOut runs, because a send may
  // refill the slot, which takes the same lock.
  TDeviceData& slot = DeviceTable[slotNumber];
  uint32_t ports = slot.DIOBytes, direction = DirectionBytes(slot);
  {
    std::lock_guard lock(slot.DIOImageLock);
    if (slot.LastDIOData.size() < ports) slot.LastDIOData.resize(ports, 0);
    std::memcpy(slot.LastDIOData.data(), data, ports);
  }
  // The zero fill matters when third is null: the last thirdSize bytes then go out as zeros. With
  // 4 port bytes, 1 direction byte and a third part of 1 byte, the stage is 6 bytes and the third
  // part starts at offset 5.
  std::vector<uint8_t> stage(ports + direction + thirdSize, 0);
  std::memcpy(stage.data(), data, ports);
  std::memcpy(stage.data() + ports, outMask, direction);
  if (third) std::memcpy(stage.data() + ports + direction, third, thirdSize);
  return dio::SendOut(slotNumber, kDioConfigureRequest, value, index, uint32_t(stage.size()), stage.data());
}

// One group of a masked configuration: mask then values, each `size` bytes.
void AppendGroup(std::vector<uint8_t>& stage, const uint8_t* values, const uint8_t* mask, uint32_t size,
                 uint8_t fill, uint8_t maskWhenBothMissing) {
  // The start is kept as an offset because the resize may move the buffer. The two pointers are
  // taken after it and hold only until the next group is appended.
  size_t at = stage.size();
  stage.resize(at + 2 * size);
  uint8_t* maskOut = stage.data() + at;
  uint8_t* valuesOut = maskOut + size;
  // Values without a mask mean that every bit is to change. With neither given, the caller's
  // maskWhenBothMissing decides between leaving the whole group alone (0x00) and writing the fill
  // everywhere (0xFF).
  if (mask)
    std::memcpy(maskOut, mask, size);
  else
    std::memset(maskOut, values ? 0xFF : maskWhenBothMissing, size);
  if (values)
    std::memcpy(valuesOut, values, size);
  else
    std::memset(valuesOut, fill, size);
}

}  // namespace

// This form sends no tristate mask, only one flag in the request value: 1 goes out as 0x0001 and
// -1 as 0xFFFF. The third part is as long as the direction mask, not TristateBytes, so devices
// without tristate control are accepted too.
uint32_t impl::DIO_Configure(uint32_t DeviceIndex, int8_t bTristate, uint8_t* pOutMask, uint8_t* pData) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  if (slot.DIOBytes == 0) return ERROR_BAD_TOKEN_TYPE;
  if (!pOutMask || !pData) return ERROR_INVALID_PARAMETER;
  // The flag is widened as a signed byte; the zero bytes stand where the tristate mask would.
  return SendConfiguration(DeviceIndex, uint16_t(int16_t(bTristate)), 0, pOutMask, pData, nullptr,
                           DirectionBytes(slot));
}

// The form with a real tristate mask is told apart by the request index, which carries the port
// byte count where DIO_Configure sends 0. The third part is TristateBytes long here.
uint32_t impl::DIO_ConfigureEx(uint32_t DeviceIndex, uint8_t* pOutMask, uint8_t* pData, uint8_t* pTristateMask) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  if (slot.DIOBytes == 0 || slot.Tristates == 0) return ERROR_BAD_TOKEN_TYPE;
  if (!pOutMask || !pData || !pTristateMask) return ERROR_INVALID_PARAMETER;
  return SendConfiguration(DeviceIndex, 0, uint16_t(slot.DIOBytes), pOutMask, pData, pTristateMask,
                           TristateBytes(slot));
}

// The reply is the direction mask followed directly by the tristate mask. With 10 direction bits
// and 4 tristates that is 2 + 1 bytes. It is read into a local buffer, so a failed request leaves
// both caller arrays untouched.
uint32_t impl::DIO_ConfigurationQuery(uint32_t DeviceIndex, uint8_t* pOutMask, uint8_t* pTristateMask) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  if (slot.Tristates == 0) return ERROR_BAD_TOKEN_TYPE;
  if (!pOutMask || !pTristateMask) return ERROR_INVALID_PARAMETER;
  uint32_t direction = DirectionBytes(slot), tristate = TristateBytes(slot);
  std::vector<uint8_t> reply(direction + tristate, 0);
  uint32_t size = uint32_t(reply.size());
  code = dio::ReadIn(DeviceIndex, kDioConfigurationQueryRequest, 0, uint16_t(slot.DIOBytes), size, reply.data());
  if (code) return code;
  std::memcpy(pOutMask, reply.data(), direction);
  std::memcpy(pTristateMask, reply.data() + direction, tristate);
  return ERROR_SUCCESS;
}

// Any of the six pointers may be null; AppendGroup fills the gap. A missing outs or data pair gets
// a zero mask and changes nothing, but a missing tristate pair gets mask 0xFF with values 0x00, so
// all tristate bits are written as 0. A data mask without values sets the selected bits to 1.
uint32_t impl::DIO_ConfigureMasked(uint32_t DeviceIndex, uint8_t* pOuts, uint8_t* pOutsMask, uint8_t* pData,
                                   uint8_t* pDataMask, uint8_t* pTristates, uint8_t* pTristatesMask) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  if (slot.DIOBytes == 0 || slot.Tristates == 0) return ERROR_BAD_TOKEN_TYPE;
  uint32_t direction = DirectionBytes(slot), ports = slot.DIOBytes;
  std::vector<uint8_t> stage;
  AppendGroup(stage, pOuts, pOutsMask, direction, 0x00, 0x00);
  AppendGroup(stage, pData, pDataMask, ports, 0xFF, 0x00);
  AppendGroup(stage, pTristates, pTristatesMask, TristateBytes(slot), 0x00, 0xFF);
  // The device changes only the bits under the data mask; so does the image.
  const uint8_t* dataMask = stage.data() + 2 * direction;
  const uint8_t* dataValues = dataMask + ports;
  {
    std::lock_guard lock(slot.DIOImageLock);
    if (slot.LastDIOData.size() < ports) slot.LastDIOData.resize(ports, 0);
    // Bits outside the mask keep their old value: image 0xF0 with mask 0x0F and value 0x05 becomes
    // 0xF5. Later port writes send the whole image, so a bit missed here would be undone on the
    // device by the next one.
    for (uint32_t p = 0; p < ports; ++p)
      slot.LastDIOData[p] = uint8_t((slot.LastDIOData[p] & ~dataMask[p]) | (dataValues[p] & dataMask[p]));
  }
  return dio::SendOut(DeviceIndex, kDioConfigureMaskedRequest, 0, 0, uint32_t(stage.size()), stage.data());
}

}  // namespace travix
