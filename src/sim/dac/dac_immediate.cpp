// Immediate DAC writes (0xB3), the board range (0xB7) and the channel calibration (0xF0).
#include <algorithm>

#include "sim/products.h"
#include "sim/dac/dac_firmware.h"
#include "sim/firmware.h"

namespace travix::sim {

namespace dac {

// Fills in the capabilities on the first call only; later calls return the same state, so whether
// calibration applies is settled then.
TDacState& State(TSimDevice& device) {
  TDacState& state = device.Dac;
  if (state.bKnown) return state;
  const TFirmwareProduct product = FirmwareProduct(device.ProductId);
  // Outputs has room for kMaxSimDacChannels words, so the count must not exceed it.
  state.Channels = std::min(product.Dacs, kMaxSimDacChannels);
  state.bStream = product.bDacStream;
  state.bDioStream = product.bDacDioStream;
  state.bBoardRange = product.bDacBoardRange;
  state.bChannelCal = product.bDacChannelCal && device.pFlash;
  // ShowLoaded sets eight channels, and SetOutput drops those at or above Channels. Raising the
  // count to 8 stays within the limit of 16.
  if (state.bStream) state.Channels = std::max(state.Channels, kStreamDacChannels);
  state.bKnown = true;
  return state;
}

void SetOutput(TDacState& state, uint32_t channel, uint16_t value) {
  if (channel >= state.Channels) return;
  state.Outputs[2 * channel] = uint8_t(value);
  state.Outputs[2 * channel + 1] = uint8_t(value >> 8);
}

}  // namespace dac

namespace firmware {

namespace {

// One mask byte, then eight 16-bit values: 1 + 8 * 2.
constexpr uint32_t kGroupBytes = 17;
// One two-byte word for each of the 65536 possible values; channel 1's table starts at 0x20000.
constexpr uint32_t kCalTableBytes = 0x20000;

// A channel whose table region is programmed outputs the table's word for a value; an erased
// table leaves the value as it is.
uint16_t Calibrated(TSimDevice& device, const TDacState& state, uint32_t channel, uint16_t value) {
  if (!state.bChannelCal) return value;
  const uint8_t* table = device.pFlash.get() + channel * kCalTableBytes;
  // One byte other than 0xFF makes the whole table count as programmed, even if the entry looked
  // up is itself still 0xFFFF. Value 0x0102 is looked up at bytes 0x204 and 0x205.
  bool erased = std::all_of(table, table + kCalTableBytes, [](uint8_t b) { return b == 0xFF; });
  return erased ? value : uint16_t(table[2 * value] | table[2 * value + 1] << 8);
}

// Checks every group before writing any, so a refused request changes no output. Group g covers
// channels 8 * g to 8 * g + 7, and only those with their mask bit set are written.
uint32_t WriteGroups(TSimDevice& device, TDacState& state, const TControlRequest& request) {
  if (request.Setup.Value != 0 || request.Setup.Index != 0 || request.Length % kGroupBytes) return ERROR_GEN_FAILURE;
  for (uint32_t g = 0; g < request.Length / kGroupBytes; ++g) {
    const uint8_t* group = request.Data + g * kGroupBytes;
    for (uint32_t s = 0; s < 8; ++s)
      if ((group[0] >> s & 1) && 8 * g + s >= state.Channels) return ERROR_GEN_FAILURE;
  }
  for (uint32_t g = 0; g < request.Length / kGroupBytes; ++g) {
    const uint8_t* group = request.Data + g * kGroupBytes;
    for (uint32_t s = 0; s < 8; ++s) {
      if (!(group[0] >> s & 1)) continue;
      // A slot's place is fixed whatever the mask holds: slot 2 is always bytes 5 and 6, and in
      // group 1 it is channel 10.
      uint16_t value = uint16_t(group[1 + 2 * s] | group[2 + 2 * s] << 8);
      dac::SetOutput(state, 8 * g + s, Calibrated(device, state, 8 * g + s, value));
    }
  }
  return 0;
}

}  // namespace

uint32_t DacImmediate(TSimDevice& device, TControlRequest& request) {
  TDacState& state = dac::State(device);
  // The digital-stream products have no immediate DAC request of their own.
  if (request.bIn() || state.Channels == 0 || state.bDioStream) return ERROR_GEN_FAILURE;
  // With a data stage the groups name the channels; without one, Index is the channel and Value
  // its output.
  if (request.Length > 0) return WriteGroups(device, state, request);
  uint32_t channel = request.Setup.Index;
  if (channel >= state.Channels) return ERROR_GEN_FAILURE;
  dac::SetOutput(state, channel, Calibrated(device, state, channel, request.Setup.Value));
  return 0;
}

uint32_t DacBoardRange(TSimDevice& device, TControlRequest& request) {
  TDacState& state = dac::State(device);
  const usbhost::WINUSB_SETUP_PACKET& setup = request.Setup;
  if (setup.Index != 0) return ERROR_GEN_FAILURE;
  // On these products an IN request reads the two setting bytes and an OUT request is only
  // counted; RangeCode changes only on the others.
  if (state.bDioStream) {
    if (setup.Value != 0) return ERROR_GEN_FAILURE;
    if (request.bIn()) return Answer(request, state.RangeSetting.data(), uint32_t(state.RangeSetting.size()));
    ++state.RangeWrites;
    return 0;
  }
  if (!state.bBoardRange || request.bIn() || setup.Length != 0) return ERROR_GEN_FAILURE;
  state.RangeCode = setup.Value;
  ++state.RangeWrites;
  return 0;
}

// Only checks the request. Calibrated reads the flash on every write, so there is no cached copy
// to refresh, and outputs already set keep their values until written again.
uint32_t DacChannelCal(TSimDevice& device, TControlRequest& request) {
  TDacState& state = dac::State(device);
  const usbhost::WINUSB_SETUP_PACKET& setup = request.Setup;
  if (!state.bChannelCal || request.bIn() || setup.Value != 0 || setup.Length != 0 || setup.Index >= state.Channels)
    return ERROR_GEN_FAILURE;
  return 0;  // the firmware reads the (now erased) table afresh
}

}  // namespace firmware

}  // namespace travix::sim
