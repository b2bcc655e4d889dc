// Immediate DAC writes and the board range.
#include <vector>

#include "core/device_table.h"
#include "families/dac/dac_common.h"
#include "api/impl.h"

namespace travix {

namespace {


// Products that drive their DAC through the digital stream play a two-sample waveform instead.
constexpr double kDioPathClockHz = 1048576.0;
constexpr uint32_t kGroupBytes = 17;  // mask byte, then eight little-endian values

// 1349 without immediate DACs, 4 while an output stream owns the DAC.
uint32_t CheckImmediate(const TDeviceData& slot) {
  if (slot.ImmDACs == 0) return ERROR_BAD_TOKEN_TYPE;
  if (dac::HasAnyDacStream(slot) && dac::DacStreamBusy(slot)) return ERROR_TOO_MANY_OPEN_FILES;
  return ERROR_SUCCESS;
}

uint32_t PlayConstant(uint32_t index, uint16_t value) {
  double rate = kDioPathClockHz;
  uint16_t samples[2] = {value, value};
  return impl::DACOutputProcess(index, &rate, 2, samples);
}

std::vector<uint8_t> MultiChannelBlock(const uint16_t* entries, uint32_t count, uint16_t highest) {
  std::vector<uint8_t> block((highest / 8 + 1) * kGroupBytes, 0);
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t channel = entries[2 * i], value = entries[2 * i + 1];
    uint8_t* group = &block[(channel / 8) * kGroupBytes];
    group[0] |= uint8_t(1u << (channel % 8));
    group[1 + 2 * (channel % 8)] = uint8_t(value);
    group[2 + 2 * (channel % 8)] = uint8_t(value >> 8);
  }
  return block;
}

}  // namespace

uint32_t impl::DACDirect(uint32_t DeviceIndex, uint16_t Channel, uint16_t Value) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  const TDeviceData& slot = DeviceTable[DeviceIndex];
  if ((code = CheckImmediate(slot))) return code;
  if (Channel >= slot.ImmDACs) return ERROR_INVALID_ADDRESS;
  if (slot.bDACDIOStream) return PlayConstant(DeviceIndex, Value);
  return dac::SendRequest(DeviceIndex, kDacImmediateRequest, Value, Channel);
}

uint32_t impl::DACMultiDirect(uint32_t DeviceIndex, uint16_t* pDACData, uint32_t DACDataCount) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  const TDeviceData& slot = DeviceTable[DeviceIndex];
  if ((code = CheckImmediate(slot))) return code;
  if (DACDataCount == 0) return ERROR_SUCCESS;
  if (!pDACData) return ERROR_NOACCESS;
  uint16_t highest = 0;
  for (uint32_t i = 0; i < DACDataCount; ++i)
    if (pDACData[2 * i] > highest) highest = pDACData[2 * i];
  if (highest >= slot.ImmDACs) return ERROR_INVALID_ADDRESS;
  // Only one DAC hangs off the digital stream: the last entry's value is what it shows.
  if (slot.bDACDIOStream) return PlayConstant(DeviceIndex, pDACData[2 * (DACDataCount - 1) + 1]);
  std::vector<uint8_t> block = MultiChannelBlock(pDACData, DACDataCount, highest);
  return GenericVendorWrite(DeviceIndex, kDacImmediateRequest, 0, 0, uint32_t(block.size()), block.data());
}

uint32_t impl::DACSetBoardRange(uint32_t DeviceIndex, uint32_t RangeCode) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  const TDeviceData& slot = DeviceTable[DeviceIndex];
  if (slot.bDACDIOStream) {
    // These products answer with their own range setting; the caller's code plays no part.
    uint8_t answer[2] = {};
    uint32_t size = sizeof answer;
    if ((code = GenericVendorRead(DeviceIndex, kDacBoardRangeRequest, 0, 0, &size, answer))) return code;
    if (size < sizeof answer) return ERROR_INVALID_DATA;
    if (answer[0] >= 2 && (code = DACDirect(DeviceIndex, 0, answer[1] ? 0x8000 : 0))) return code;
    return dac::SendRequest(DeviceIndex, kDacBoardRangeRequest, 0, 0);
  }
  if (!slot.bDACBoardRange) return ERROR_BAD_TOKEN_TYPE;
  return dac::SendRequest(DeviceIndex, kDacBoardRangeRequest, uint16_t(RangeCode), 0);
}

}  // namespace travix
