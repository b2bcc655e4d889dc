// The ADC configuration exports: the whole block, and the setters that read, change and write it.
#include <vector>

#include "families/adc/adc_block.h"
#include "core/device_table.h"
#include "core/transport.h"
#include "protocol/adc_requests.h"
#include "api/impl.h"

namespace travix {

namespace {

// PrepareDevice, then the block-driven ADC: the first checks of every setter.
uint32_t PrepareAdc(uint32_t& deviceIndex) {
  // deviceIndex is passed by reference, and callers use it as the slot number from here on. It
  // must not index DeviceTable before this call has succeeded, as the transport checks no index.
  uint32_t code = PrepareDevice(deviceIndex);
  if (code) return code;
  return DeviceTable[deviceIndex].bADCBulk ? 0 : ERROR_BAD_TOKEN_TYPE;
}

// The checks of the two whole-block exports: the block, then the caller's room.
uint32_t CheckBlockBuffer(uint32_t& deviceIndex, const uint8_t* buffer, uint32_t* size) {
  // Unlike PrepareAdc, this does not ask for a block-driven ADC: a nonzero ConfigBytes is enough
  // for the whole-block exports.
  uint32_t code = PrepareDevice(deviceIndex);
  if (code) return code;
  uint32_t bytes = DeviceTable[deviceIndex].ConfigBytes;
  if (bytes == 0) return ERROR_BAD_TOKEN_TYPE;
  if (!size) return ERROR_INVALID_PARAMETER;
  // The size is tested before the buffer, so a null buffer with *size 0 is a size query. With a
  // 21-byte block and *size 20, *size becomes 21 and nothing is transferred.
  if (*size < bytes) {
    *size = bytes;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  return buffer ? 0 : ERROR_INVALID_PARAMETER;
}

// Read, change, write: the device's block is read into zeros (bytes it does not send stay 0),
// changed, and written back whole. A failed read writes nothing.
template <class TChange>
uint32_t ChangeBlock(uint32_t slot, TChange change) {
  uint32_t bytes = DeviceTable[slot].ConfigBytes;
  std::vector<uint8_t> block(bytes);
  // The read replaces length with the number of bytes received, so bytes keeps the full size for
  // the write back.
  uint32_t length = bytes;
  uint32_t code = VendorControlRead(slot, kAdcConfigReadRequest, 0, 0, length, block.data());
  if (code) return code;
  // The change gets the block's size because blocks differ in length between devices; each setter
  // must test its positions against it before writing. A change that does nothing still leads to a
  // write of the block as read.
  change(block.data(), bytes);
  return VendorControlWrite(slot, kAdcConfigWriteRequest, 0, 0, bytes, block.data());
}

bool ValidCalMode(uint8_t mode) { return mode == 0 || mode == 1 || mode == 3 || mode == 5 || mode == 7; }

}  // namespace

uint32_t impl::ADC_GetConfig(uint32_t DeviceIndex, uint8_t* pConfigBuf, uint32_t* pConfigBufSize) {
  uint32_t code = CheckBlockBuffer(DeviceIndex, pConfigBuf, pConfigBufSize);
  if (code) return code;
  uint32_t bytes = DeviceTable[DeviceIndex].ConfigBytes;
  uint32_t length = bytes;
  code = VendorControlRead(DeviceIndex, kAdcConfigReadRequest, 0, 0, length, pConfigBuf);
  // The caller's size is updated only on success; after a failed transfer it keeps the value
  // passed in.
  if (code == 0) *pConfigBufSize = bytes;
  return code;
}

uint32_t impl::ADC_SetConfig(uint32_t DeviceIndex, uint8_t* pConfigBuf, uint32_t* pConfigBufSize) {
  uint32_t code = CheckBlockBuffer(DeviceIndex, pConfigBuf, pConfigBufSize);
  if (code) return code;
  uint32_t bytes = DeviceTable[DeviceIndex].ConfigBytes;
  // A larger buffer is accepted, but only its first ConfigBytes bytes are sent.
  code = VendorControlWrite(DeviceIndex, kAdcConfigWriteRequest, 0, 0, bytes, pConfigBuf);
  if (code == 0) *pConfigBufSize = bytes;
  return code;
}

uint32_t impl::ADC_RangeAll(uint32_t DeviceIndex, uint8_t* pGainCodes, uint32_t bDifferential) {
  uint32_t code = PrepareAdc(DeviceIndex);
  if (code) return code;
  uint32_t channels = DeviceTable[DeviceIndex].ADCChannels;
  if (channels == 0) return ERROR_BAD_TOKEN_TYPE;
  if (!pGainCodes) return ERROR_INVALID_PARAMETER;
  // All codes are checked before any transfer, so one bad code leaves the device's block
  // untouched.
  for (uint32_t i = 0; i < channels; ++i)
    if (pGainCodes[i] > 7) return ERROR_INVALID_DATA;
  return ChangeBlock(DeviceIndex, [&](uint8_t* block, uint32_t bytes) {
    // Each channel's byte holds the gain code in bits 0 to 2 and the differential flag in bit 3:
    // gain 2 with bDifferential 1 gives 10. The second bound keeps the loop inside a block shorter
    // than the channel count.
    for (uint32_t i = 0; i < channels && i < bytes; ++i) block[i] = uint8_t(pGainCodes[i] | bDifferential * 8);
  });
}

uint32_t impl::ADC_Range1(uint32_t DeviceIndex, uint32_t ADChannel, uint8_t GainCode, uint32_t bDifferential) {
  uint32_t code = PrepareAdc(DeviceIndex);
  if (code) return code;
  if (ADChannel >= DeviceTable[DeviceIndex].ADCChannels) return ERROR_INVALID_ADDRESS;
  if (GainCode > 7) return ERROR_INVALID_PARAMETER;
  return ChangeBlock(DeviceIndex, [&](uint8_t* block, uint32_t bytes) {
    if (ADChannel < bytes) block[ADChannel] = uint8_t(GainCode | bDifferential * 8);
  });
}

uint32_t impl::ADC_ADMode(uint32_t DeviceIndex, uint8_t TriggerMode, uint8_t CalMode) {
  uint32_t code = PrepareAdc(DeviceIndex);
  if (code) return code;
  if (!ValidCalMode(CalMode)) return ERROR_INVALID_PARAMETER;
  return ChangeBlock(DeviceIndex, [&](uint8_t* block, uint32_t bytes) {
    // Testing the higher of the two positions covers both, so the modes are changed together or
    // not at all.
    if (bytes <= adc::kTriggerByte) return;
    block[adc::kCalModeByte] = CalMode;
    block[adc::kTriggerByte] = TriggerMode;
  });
}

uint32_t impl::ADC_SetScanLimits(uint32_t DeviceIndex, uint32_t StartChannel, uint32_t EndChannel) {
  uint32_t code = PrepareAdc(DeviceIndex);
  if (code) return code;
  // Since StartChannel is at most EndChannel, checking EndChannel against the channel count bounds
  // both.
  if (StartChannel > EndChannel || EndChannel >= DeviceTable[DeviceIndex].ADCMUXChannels)
    return ERROR_INVALID_PARAMETER;
  return ChangeBlock(DeviceIndex, [&](uint8_t* block, uint32_t bytes) {
    if (bytes <= adc::kLimitsByte) return;
    if (bytes > adc::kLimitsExtByte) {
      // The limits byte takes the low four bits of each channel and the extension byte the high
      // four, start in the low half and end in the high half of both. Start 0x12 and end 0x35 give
      // 0x52 and 0x31, which ChannelLimitsOf joins again to 0x12 and 0x35.
      block[adc::kLimitsByte] = uint8_t((StartChannel & 0x0F) | EndChannel << 4);
      block[adc::kLimitsExtByte] = uint8_t((EndChannel & 0xF0) | StartChannel >> 4);
    } else {
      // Without the extension byte each limit has only four bits: start 3 and end 12 give 0xC3.
      block[adc::kLimitsByte] = uint8_t(StartChannel | EndChannel << 4);
    }
  });
}

uint32_t impl::ADC_SetOversample(uint32_t DeviceIndex, uint8_t Oversample) {
  uint32_t code = PrepareAdc(DeviceIndex);
  if (code) return code;
  return ChangeBlock(DeviceIndex, [&](uint8_t* block, uint32_t bytes) {
    // Needs a block of at least 20 bytes; a shorter one is written back as it was read, and the
    // call still returns the write's result.
    if (bytes > adc::kOversampleByte) block[adc::kOversampleByte] = Oversample;
  });
}

}  // namespace travix
