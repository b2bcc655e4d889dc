// The simulated firmware's fast-scan switch request.
#include "support/sim_fixture.h"

namespace travix::test {
namespace {

// Sends request 0xD4 in accepted and refused forms and reads the mode back from the simulated
// device, which must change only for value 0x1E, index 0 and a single byte of 0 or 1.
class FastScanSwitchTest : public TSimTest {};

TEST_F(FastScanSwitchTest, SwitchesOnlyWithItsValueIndexAndOneByte) {
  uint32_t sim = 0;
  uint32_t slot = AttachAndFind(0x8045, kCy, &sim);
  // The rows run in order on one device. The first switches on and the second off, so the refused
  // rows, three of which carry a leading 1, must leave the mode at 0.
  const struct {
    uint16_t value, index;
    std::vector<uint8_t> data;
    uint32_t result, mode;
  } cases[] = {
      {0x1E, 0, {1}, 0, 1},
      {0x1E, 0, {0}, 0, 0},
      {0x1F, 0, {1}, ERROR_GEN_FAILURE, 0},
      {0x1E, 1, {1}, ERROR_GEN_FAILURE, 0},
      {0x1E, 0, {1, 0}, ERROR_GEN_FAILURE, 0},
      {0x1E, 0, {2}, ERROR_GEN_FAILURE, 0},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> data = c.data;
    EXPECT_EQ(c.result, GenericVendorWrite(slot, 0xD4, c.value, c.index, uint32_t(data.size()), data.data()))
        << c.value << " " << c.index << " " << data.size();
    uint32_t mode = 9;
    ASSERT_EQ(0u, TRAVIX_SimAdcFastScanMode(sim, &mode));
    EXPECT_EQ(c.mode, mode);
  }
  uint32_t dioSim = 0;
  uint32_t dio = AttachAndFind(0x8001, kWin, &dioSim);
  uint8_t on = 1;
  EXPECT_EQ(ERROR_GEN_FAILURE, GenericVendorWrite(dio, 0xD4, 0x1E, 0, 1, &on)) << "no ADC, no fast scans";
  uint32_t mode = 0;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, TRAVIX_SimAdcFastScanMode(999, &mode));
}

}  // namespace
}  // namespace travix::test
