// What the analog-input tests share: a found device with a clean log, the device's block as the
// simulated firmware holds it, and the requests of the log by code.
#pragma once

#include <vector>

#include "core/device_table.h"
#include "support/sim_fixture.h"

namespace travix::test {

// Products: 16 channels with a 20-byte block; 64 channels with a 21-byte block; 128 channels;
// a digital device with two immediate channels; a device without analog inputs.
constexpr uint32_t kAdc16 = 0x8040;
constexpr uint32_t kAdc64 = 0x8045;
constexpr uint32_t kAdc128 = 0x8059;
constexpr uint32_t kImm2 = 0x8036;
constexpr uint32_t kNoAdc = 0x8001;

class AdcTest : public TSimTest {
 protected:
  // Attaches the product, lets the library find it in slot 0 and read its capabilities, and
  // clears the log. Returns the simulated device's id.
  uint32_t Ready(uint32_t pid, uint32_t path = kWin) {
    uint32_t sim = 0;
    EXPECT_EQ(0u, AttachAndFind(pid, path, &sim));
    uint32_t index = 0;
    EXPECT_EQ(0u, PrepareDevice(index));
    TRAVIX_SimLogClear(sim);
    return sim;
  }
  static std::vector<uint8_t> DeviceBlock(uint32_t sim) {
    std::vector<uint8_t> block(21);
    uint32_t size = uint32_t(block.size());
    if (TRAVIX_SimMemory(sim, TRAVIX_SIM_AREA_ADC_CONFIG, 0, block.data(), size, 0) != 0) {
      block.resize(20);
      EXPECT_EQ(0u, TRAVIX_SimMemory(sim, TRAVIX_SIM_AREA_ADC_CONFIG, 0, block.data(), 20, 0));
    }
    return block;
  }
  static void SetDeviceBlock(uint32_t sim, std::vector<uint8_t> block) {
    ASSERT_EQ(0u, TRAVIX_SimMemory(sim, TRAVIX_SIM_AREA_ADC_CONFIG, 0, block.data(), uint32_t(block.size()), 1));
  }
  // The control requests with this code, in log order.
  static std::vector<TLoggedTransfer> Requests(uint32_t sim, uint8_t code) {
    std::vector<TLoggedTransfer> found;
    for (TLoggedTransfer& entry : ReadSimLog(sim))
      if (entry.Transfer.kind == 0 && entry.Transfer.request == code) found.push_back(std::move(entry));
    return found;
  }
};

}  // namespace travix::test
