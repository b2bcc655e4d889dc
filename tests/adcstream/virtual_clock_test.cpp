// Continuous acquisition on the simulated devices' virtual clock: ten minutes of a paced stream
// in seconds, every sample in order, and a slow reader of the ring that loses the same samples
// on every run.
#include <chrono>
#include <utility>
#include <vector>

#include "adcstream/stream_fixture.h"
#include "families/adcstream/ring.h"

namespace travix::test {
namespace {

constexpr uint64_t kSecond = 1'000'000'000;
constexpr double kRate = 100'000;
constexpr uint64_t kMinutes10 = 600;
constexpr uint32_t kBufferBytes = 64 * 1024;

uint64_t ClockNow() {
  uint64_t ns = 0;
  EXPECT_EQ(0u, TRAVIX_SimClockNow(&ns));
  return ns;
}

class VirtualClockTest : public TStreamTest {
 protected:
  // The ADC product paced at `rate` on a virtual clock, streaming to `recorder`.
  uint32_t StartCallbackStream(uint32_t mode, double rate, TRecorder& recorder) {
    slot = AttachAdc(kWin, &sim);
    EXPECT_EQ(0u, TRAVIX_SimAdcStreamMode(sim, TRAVIX_SIM_STREAM_PACED, rate));
    EXPECT_EQ(0u, TRAVIX_SimClockVirtual(mode));
    return ADC_BulkContinuousCallbackStart(slot, kBufferBytes, 2, recorder.Register(), TRecorder::Callback);
  }
  void ExpectEverySampleOnce(const TRecorder& recorder, uint64_t samples) {
    const TTravixSimAdcStream device = SimStatus(sim);
    EXPECT_EQ(0u, device.samplesDropped);
    EXPECT_EQ(samples, device.samplesSent);
    EXPECT_EQ(samples * 2, recorder.Bytes.load());
    EXPECT_TRUE(recorder.WholeSequence()) << "first gap at sample " << recorder.FirstGap;
    EXPECT_EQ(1u, recorder.Finals.load());
  }

  uint32_t sim = 0;
  uint32_t slot = 0;
};

TEST_F(VirtualClockTest, TenMinutesOfAPacedStreamOnTheSteppedClock) {
  TRecorder recorder;
  ASSERT_EQ(0u, StartCallbackStream(TRAVIX_SIM_CLOCK_STEPPED, kRate, recorder));
  for (uint64_t second = 0; second < kMinutes10; ++second) ASSERT_EQ(0u, TRAVIX_SimClockAdvance(kSecond));
  ASSERT_EQ(0u, ADC_BulkContinuousEnd(slot, nullptr));
  ExpectEverySampleOnce(recorder, uint64_t(kRate) * kMinutes10);
}

TEST_F(VirtualClockTest, TenMinutesOfAPacedStreamOnTheFreeClock) {
  TRecorder recorder;
  ASSERT_EQ(0u, StartCallbackStream(TRAVIX_SIM_CLOCK_FREE, kRate, recorder));
  const uint64_t end = ClockNow() + kMinutes10 * kSecond;
  EXPECT_TRUE(Eventually([&] { return ClockNow() >= end; })) << "ten minutes within ten seconds";
  ASSERT_EQ(0u, ADC_BulkContinuousEnd(slot, nullptr));
  const uint64_t sent = SimStatus(sim).samplesSent;
  EXPECT_GE(sent, uint64_t(kRate) * kMinutes10);
  ExpectEverySampleOnce(recorder, sent);
}

// A ring reader that takes less than the device makes: where the ring overruns, and where the
// reading resumes, follow from the clock alone.
TEST_F(VirtualClockTest, ASlowRingReaderOverrunsAtTheSameSamplesOnEveryRun) {
  auto run = [&] {
    std::vector<std::pair<uint32_t, uint64_t>> reads;  // result, samples read after it
    ResetLibrary();
    TRAVIX_SimReset();
    slot = AttachAdc(kWin, &sim);
    EXPECT_EQ(0u, TRAVIX_SimAdcStreamMode(sim, TRAVIX_SIM_STREAM_PACED, 1e6));
    EXPECT_EQ(0u, TRAVIX_SimClockVirtual(TRAVIX_SIM_CLOCK_STEPPED));
    EXPECT_EQ(0u, ADC_BulkContinuousRingStart(slot, 2 << 20, kBufferBytes / 512));
    TRingAcqData& ring = *Slot(slot).pRingAcqData.Get();
    auto block = ConfigBlock(0, 15, 0, 0);
    std::vector<double> volts(16 * 1000);
    for (int step = 0; step < 30; ++step) {
      EXPECT_EQ(0u, TRAVIX_SimClockAdvance(kSecond / 10));
      // What the reader took is in the ring once the callback thread has copied it.
      EXPECT_TRUE(Eventually([&] { return ring.SamplesWritten.load() == SimStatus(sim).samplesSent; }));
      uint32_t scans = 1000;
      const uint32_t code = ADC_ReadData(slot, block.data(), &scans, volts.data(), 0);
      reads.emplace_back(code, ring.SamplesRead);
    }
    EXPECT_EQ(0u, ADC_BulkContinuousEnd(slot, nullptr));
    EXPECT_EQ(0u, SimStatus(sim).samplesDropped) << "the device itself lost nothing";
    return reads;
  };
  const auto first = run();
  const auto second = run();
  EXPECT_EQ(first, second);
  uint32_t overruns = 0;
  for (const auto& read : first) overruns += read.first == ERROR_INVALID_DATA;
  EXPECT_GE(overruns, 1u);
}

}  // namespace
}  // namespace travix::test
