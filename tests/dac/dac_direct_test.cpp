// Immediate DAC writes and the board range, through the simulated devices.
#include "dac_fixture.h"

namespace travix::test {
namespace {

// Runs each test on both transfer paths; requests and results have to be the same on either.
class DacDirectTest : public TDacTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(DacDirectTest, ChannelBoundsFollowTheProduct) {
  const struct {
    uint32_t pid, channels;
  } products[] = {{0x4003, 8}, {0x8060, 16}, {0x8072, 12}, {0x8074, 8}, {0x8077, 4}, {0x8140, 2}, {0x4001, 8}};
  for (const auto& p : products) {
    ResetLibrary();
    uint32_t sim = Ready(p.pid, GetParam());
    // Channels count from 0, so the channel count itself is the first number refused and one less
    // is the last accepted. For 0x8072 that is 12 and 11.
    EXPECT_EQ(ERROR_INVALID_ADDRESS, DACDirect(0, uint16_t(p.channels), 1)) << std::hex << p.pid;
    EXPECT_TRUE(Requests(sim).empty()) << "nothing is sent for a channel out of range";
    ASSERT_EQ(0u, DACDirect(0, uint16_t(p.channels - 1), 0x0ABC)) << std::hex << p.pid;
    EXPECT_EQ(std::vector<TRequest>{Out(0xB3, 0x0ABC, uint16_t(p.channels - 1))}, Requests(sim));
    EXPECT_EQ(0x0ABC, Outputs(sim, p.channels).back());
  }
}

TEST_P(DacDirectTest, DevicesWithoutADacRefuseFirst) {
  uint32_t sim = Ready(0x8001, GetParam());
  uint16_t entry[2] = {0, 1};
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, DACDirect(0, 0, 1));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, DACMultiDirect(0, entry, 1));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, DACMultiDirect(0, nullptr, 0)) << "the capability comes before the count";
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, DACSetBoardRange(0, 1));
  // Slot 5 holds no device, so the lookup fails before any capability is asked.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, DACDirect(5, 0, 1));
  EXPECT_TRUE(Requests(sim).empty());
}

TEST_P(DacDirectTest, MultiChannelBlockHoldsOneGroupPerEightChannels) {
  uint32_t sim = Ready(0x8060, GetParam());
  uint16_t entries[] = {3, 0x1234, 9, 0xBEEF};
  ASSERT_EQ(0u, DACMultiDirect(0, entries, 2));
  // A group is 17 bytes: a mask byte, then eight words, low byte first. Channel 3 sets bit 3
  // (0x08) and its word starts at 1 + 3 * 2 = 7. Channel 9 is channel 1 of the second group, with
  // its mask at 17 and its word at 17 + 1 + 2 = 20.
  std::vector<uint8_t> block(34, 0);
  block[0] = 0x08, block[7] = 0x34, block[8] = 0x12;
  block[17] = 0x02, block[20] = 0xEF, block[21] = 0xBE;
  EXPECT_EQ(std::vector<TRequest>{Out(0xB3, 0, 0, block)}, Requests(sim));
  std::vector<uint16_t> outputs = Outputs(sim, 16);
  EXPECT_EQ(0x1234, outputs[3]);
  EXPECT_EQ(0xBEEF, outputs[9]);
  EXPECT_EQ(0, outputs[0]);

  TRAVIX_SimLogClear(sim);
  // Channel 0 is named first and last with another channel between, so the later value has to
  // replace the earlier one in the same block. Channel 15 is bit 7 of group 1, with its word at 18
  // + 14 = 32.
  uint16_t twice[] = {0, 1, 15, 2, 0, 3};
  ASSERT_EQ(0u, DACMultiDirect(0, twice, 3));
  auto requests = Requests(sim);
  ASSERT_EQ(1u, requests.size());
  ASSERT_EQ(34u, requests[0].Data.size()) << "up to the group of channel 15";
  EXPECT_EQ(0x01, requests[0].Data[0]);
  EXPECT_EQ(3, requests[0].Data[1]) << "a channel named twice keeps the later value";
  EXPECT_EQ(0x80, requests[0].Data[17]);
  EXPECT_EQ(2, requests[0].Data[15 % 8 * 2 + 18]);
}

TEST_P(DacDirectTest, MultiDirectChecks) {
  uint32_t sim = Ready(0x4003, GetParam());
  // With count 2 the first entry is valid and the second is not, and still nothing is sent: all
  // entries are checked before the block goes out. With count 1 channel 7 fits in the first group,
  // so 17 bytes are enough.
  uint16_t entries[] = {7, 1, 8, 2};
  EXPECT_EQ(0u, DACMultiDirect(0, entries, 0)) << "count 0 sends nothing";
  EXPECT_EQ(ERROR_INVALID_ADDRESS, DACMultiDirect(0, entries, 2)) << "channel 8 of 8";
  EXPECT_EQ(ERROR_NOACCESS, DACMultiDirect(0, nullptr, 1));
  EXPECT_TRUE(Requests(sim).empty());
  ASSERT_EQ(0u, DACMultiDirect(0, entries, 1));
  EXPECT_EQ(17u, Requests(sim).at(0).Data.size());
}

TEST_P(DacDirectTest, BoardRangeSendsTheCodesLowHalf) {
  uint32_t sim = Ready(0x8060, GetParam());
  // Only 16 bits fit in the request value, so 0x12345 arrives as 0x2345 and is not refused.
  ASSERT_EQ(0u, DACSetBoardRange(0, 0x12345));
  EXPECT_EQ(std::vector<TRequest>{Out(0xB7, 0x2345, 0)}, Requests(sim));
  EXPECT_EQ(0x2345u, SimState(sim).rangeCode);

  ResetLibrary();
  sim = Ready(0x4001, GetParam());
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, DACSetBoardRange(0, 1)) << "a streaming DAC without a board range";
  EXPECT_TRUE(Requests(sim).empty());
}

TEST_P(DacDirectTest, TransferFailuresComeBackUnchanged) {
  uint32_t sim = Ready(0x4003, GetParam());
  // Error code 0 comes back as ERROR_GEN_FAILURE. The count of 1 is used up by the first write, so
  // the second result comes from the detach alone.
  ASSERT_EQ(0u, TRAVIX_SimFailNext(sim, 1, 0));
  EXPECT_EQ(ERROR_GEN_FAILURE, DACDirect(0, 0, 1));
  ASSERT_EQ(0u, TRAVIX_SimDetach(sim));
  EXPECT_EQ(ERROR_DEVICE_REMOVED, DACDirect(0, 0, 1));
}

INSTANTIATE_TEST_SUITE_P(Paths, DacDirectTest, ::testing::Values(kCy, kWin), PathName);

}  // namespace
}  // namespace travix::test
