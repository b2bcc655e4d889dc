// The clocked start: counter modes, divisors sent with request 0xC5, the rate written back,
// and rates that have no divisors.
#include <cmath>

#include "adcstream/stream_fixture.h"

namespace travix::test {
namespace {

class ClockedStartTest : public TStreamTest {};

TEST_F(ClockedStartTest, SendsTheDivisorsAndWritesBackTheRate) {
  const struct {
    double Rate;
    uint16_t A, B;
    double Achieved;
    bool bPaced;  // else the device sends nothing and the stream ends at its first read
  } cases[] = {{1000, 100, 100, 1000, true}, {3000000, 2, 2, 2500000, false}, {2500000, 2, 2, 2500000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Rate << " Hz");
    ResetLibrary();
    uint32_t sim = 0;
    uint32_t slot = AttachAdc(kCy, &sim);
    // Channels 0 to 15, oversample 3: 64 samples a scan.
    auto block = ConfigBlock(0, 15, 3, 0);
    uint32_t size = 20;
    ASSERT_EQ(0u, ADC_SetConfig(slot, block.data(), &size));
    if (!c.bPaced) {
      ASSERT_EQ(0u, TRAVIX_SimAdcStreamMode(sim, TRAVIX_SIM_STREAM_SILENT, 0));
    }
    TRAVIX_SimLogClear(sim);
    TRecorder recorder;
    double rate = c.Rate;
    ASSERT_EQ(0u, ADC_BulkContinuousCallbackStartClocked(slot, 2048, 2, recorder.Register(), TRecorder::Callback, &rate));
    EXPECT_EQ(c.Achieved, rate);
    if (c.bPaced) {
      ASSERT_TRUE(Eventually([&] { return recorder.DataCalls.load() >= 2; }));
    } else {
      // Its end is awaited: a first read that fails while the end begins is the end's result.
      ASSERT_TRUE(Eventually([&] { return recorder.Finals.load() >= 1; }));
    }
    TTravixSimAdcStream status = SimStatus(sim);
    EXPECT_TRUE(status.clocked);
    EXPECT_EQ(c.A, status.divisorA);
    EXPECT_EQ(c.B, status.divisorB);
    if (c.bPaced) {
      EXPECT_EQ(c.Achieved * 64, status.rate) << "scans per second times samples per scan";
    }
    uint32_t ioStatus = 0;
    ASSERT_EQ(0u, ADC_BulkContinuousEnd(slot, &ioStatus)) << "status before the end " << ioStatus;
    EXPECT_TRUE(recorder.WholeSequence());

    // Counter 1 to mode 2, counter 2 to mode 3, then the clocked start; nothing loads a count.
    std::vector<TTravixSimTransfer> controls;
    for (auto& e : ReadSimLog(sim))
      if (e.Transfer.kind == 0) controls.push_back(e.Transfer);
    ASSERT_GE(controls.size(), 3u);
    EXPECT_EQ(0x21, controls[0].request);
    EXPECT_EQ(0x7400, controls[0].value);
    EXPECT_EQ(0x21, controls[1].request);
    EXPECT_EQ(0xB600, controls[1].value);
    EXPECT_EQ(0x40, controls[2].requestType);
    EXPECT_EQ(0xC5, controls[2].request);
    EXPECT_EQ(c.A, controls[2].value);
    EXPECT_EQ(c.B, controls[2].index);
    EXPECT_EQ(0, controls[2].length);
  }
}

// The divisors sent with the start are loaded: both counters of the pair count within them and
// no longer wait for a count while the stream runs.
TEST_F(ClockedStartTest, TheDivisorCountersCountWhileTheStreamRuns) {
  uint32_t sim = 0;
  uint32_t slot = AttachAdc(kCy, &sim);
  auto block = ConfigBlock(0, 15, 3, 0);
  uint32_t size = 20;
  ASSERT_EQ(0u, ADC_SetConfig(slot, block.data(), &size));
  TRecorder recorder;
  double rate = 1000;  // divisors 100 and 100
  ASSERT_EQ(0u, ADC_BulkContinuousCallbackStartClocked(slot, 2048, 2, recorder.Register(), TRecorder::Callback, &rate));
  const struct {
    uint32_t Counter;
    uint16_t Divisor;
    uint8_t Mode;
  } pair[] = {{1, 100, 2}, {2, 100, 3}};
  for (const auto& c : pair) {
    SCOPED_TRACE(testing::Message() << "counter " << c.Counter);
    uint16_t first = 0;
    uint8_t status = 0;
    ASSERT_EQ(0u, CTR_8254ReadStatus(slot, 0, c.Counter, &first, &status));
    EXPECT_EQ(0, status & 0x40) << "null count: the divisor was never loaded";
    EXPECT_EQ(c.Mode, (status >> 1) & 7);
    EXPECT_TRUE(first >= 1 && first <= c.Divisor) << first;
    uint16_t now = first;
    EXPECT_TRUE(Eventually([&] { return CTR_8254Read(slot, 0, c.Counter, &now) == 0 && now != first; }))
        << "the counter stands at " << first;
    EXPECT_TRUE(now >= 1 && now <= c.Divisor) << now;
  }
  uint32_t ioStatus = 0;
  ASSERT_EQ(0u, ADC_BulkContinuousEnd(slot, &ioStatus)) << ioStatus;
}

TEST_F(ClockedStartTest, RatesWithoutDivisorsAreRefusedBeforeAnything) {
  uint32_t sim = 0;
  uint32_t slot = AttachAdc(kWin, &sim);
  TRAVIX_SimLogClear(sim);
  for (double bad : {0.0, -0.0, -1000.0, std::nan(""), -double(INFINITY)}) {
    double rate = bad;
    EXPECT_EQ(ERROR_INVALID_PARAMETER, ADC_BulkContinuousCallbackStartClocked(slot, 1024, 2, 0, TRecorder::Callback, &rate))
        << bad;
    EXPECT_TRUE(std::isnan(bad) ? std::isnan(rate) : rate == bad) << "the rate is left as it was";
    EXPECT_FALSE(Slot(slot).ADCContAcqWorker);
    EXPECT_FALSE(Slot(slot).ADCContBufWorker);
  }
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ADC_BulkContinuousCallbackStartClocked(slot, 1024, 2, 0, TRecorder::Callback, nullptr));
  for (auto& e : ReadSimLog(sim))
    if (e.Transfer.requestType != 0x80) ADD_FAILURE() << "request " << int(e.Transfer.request) << " sent";
  double rate = 1000;
  EXPECT_EQ(ERROR_INVALID_USER_BUFFER, ADC_BulkContinuousCallbackStartClocked(slot, 0, 2, 0, TRecorder::Callback, &rate));
  EXPECT_EQ(1000.0, rate);
}

}  // namespace
}  // namespace travix::test
