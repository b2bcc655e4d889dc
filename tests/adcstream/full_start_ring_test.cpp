// ADC_FullStartRing: its own checks, then configuration, calibration, ring start and clock in
// that order, stopping at the first failure.
#include <algorithm>

#include "adcstream/stream_fixture.h"

namespace travix::test {
namespace {

class FullStartRingTest : public TStreamTest {
 protected:
  // Where each vendor request code first appears in the device's log after `from`; -1: never.
  static int FirstAt(const std::vector<TLoggedTransfer>& log, uint8_t request, size_t from = 0) {
    for (size_t i = from; i < log.size(); ++i)
      if (log[i].Transfer.kind == 0 && log[i].Transfer.request == request) return int(i);
    return -1;
  }
  static int FirstCounterRequest(const std::vector<TLoggedTransfer>& log, size_t from = 0) {
    int first = -1;
    for (uint8_t request : {0x21, 0x22, 0x23}) {
      int at = FirstAt(log, request, from);
      if (at >= 0 && (first < 0 || at < first)) first = at;
    }
    return first;
  }
};

TEST_F(FullStartRingTest, ChecksComeFirst) {
  uint32_t sim = 0;
  uint32_t slot = AttachAdc(kCy, &sim);
  std::vector<uint8_t> block = ConfigBlock(0, 3, 0, 0);
  double rate = 1000;
  uint32_t size = 0;
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, ADC_FullStartRing(slot, block.data(), &size, nullptr, &rate, 8192, 0));
  EXPECT_EQ(20u, size);
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ADC_FullStartRing(slot, nullptr, &size, nullptr, &rate, 8192, 0));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ADC_FullStartRing(slot, block.data(), nullptr, nullptr, &rate, 8192, 0));
  block[17] |= 0x01;  // clocked, with no rate to start it at
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ADC_FullStartRing(slot, block.data(), &size, nullptr, nullptr, 8192, 0));
  // Nothing of the start is sent before the checks pass.
  std::vector<TLoggedTransfer> log = ReadSimLog(sim);
  EXPECT_EQ(-1, FirstCounterRequest(log));
  EXPECT_EQ(-1, FirstAt(log, 0xBE));
  EXPECT_EQ(-1, FirstAt(log, 0xBC));

  uint32_t plain = 0;
  uint32_t plainSlot = AttachAndFind(0x8001, kWin, &plain);  // digital I/O only
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, ADC_FullStartRing(plainSlot, block.data(), &size, nullptr, &rate, 8192, 0));
}

TEST_F(FullStartRingTest, ClockedStartRunsItsStepsInOrder) {
  uint32_t sim = 0;
  uint32_t slot = AttachAdc(kWin, &sim);
  std::vector<uint8_t> block = ConfigBlock(0, 3, 0, 0);
  block[17] |= 0x01;
  uint32_t size = uint32_t(block.size());
  double rate = 1000;
  ASSERT_EQ(0u, ADC_FullStartRing(slot, block.data(), &size, nullptr, &rate, 8192, 0));
  EXPECT_GT(rate, 0.0);
  ASSERT_EQ(0u, ADC_BulkContinuousEnd(slot, nullptr));

  std::vector<TLoggedTransfer> log = ReadSimLog(sim);
  int modes = FirstCounterRequest(log);
  int config = FirstAt(log, 0xBE);
  int start = FirstAt(log, 0xBC);
  ASSERT_GE(modes, 0);
  ASSERT_GT(config, modes);
  ASSERT_GT(start, config);
  EXPECT_GT(FirstCounterRequest(log, size_t(start)), start) << "the clock starts after the ring";
}

TEST_F(FullStartRingTest, UnclockedStartLeavesTheCountersAloneAndStopsAtAFailure) {
  uint32_t sim = 0;
  uint32_t slot = AttachAdc(kCy, &sim);
  std::vector<uint8_t> block = ConfigBlock(0, 1, 0, 0);
  uint32_t size = uint32_t(block.size());
  double rate = 1000;
  // The configuration write fails: its code comes back and no ring starts.
  ASSERT_EQ(0u, TRAVIX_SimFailNext(sim, 1, ERROR_GEN_FAILURE));
  EXPECT_EQ(ERROR_GEN_FAILURE, ADC_FullStartRing(slot, block.data(), &size, nullptr, &rate, 8192, 0));
  EXPECT_FALSE(Slot(slot).ADCContAcqWorker);
  EXPECT_EQ(-1, FirstAt(ReadSimLog(sim), 0xBC));

  ASSERT_EQ(0u, ADC_FullStartRing(slot, block.data(), &size, nullptr, &rate, 8192, 0));
  EXPECT_EQ(1000.0, rate);
  ASSERT_EQ(0u, ADC_BulkContinuousEnd(slot, nullptr));
  EXPECT_EQ(-1, FirstCounterRequest(ReadSimLog(sim)));
}

}  // namespace
}  // namespace travix::test
