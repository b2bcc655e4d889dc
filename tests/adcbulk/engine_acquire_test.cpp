// Bulk acquisitions from the simulated ADC: the samples in scan order across block reads,
// unpaced and paced, started by the start request or by counter 2 of block 0.
#include <chrono>
#include <thread>

#include "../adc/adc_fixture.h"

namespace travix::test {
namespace {

class EngineAcquireTest : public AdcTest {
 protected:
  // Channels 0 to 3, three conversions each; channel c reads 100 c + 7 counts.
  void SetUpScan(uint32_t sim, uint8_t trigger) {
    std::vector<uint8_t> block(20);
    block[17] = trigger;
    block[18] = 0x30;
    block[19] = 2;
    SetDeviceBlock(sim, block);
    for (uint32_t c = 0; c < 4; ++c) ASSERT_EQ(0u, TRAVIX_SimAdcSetCounts(sim, c, uint16_t(100 * c + 7)));
  }
  static uint16_t Expected(size_t sample) { return uint16_t(100 * ((sample % 12) / 3) + 7); }

  uint32_t WaitEnd(uint32_t* left) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      uint32_t code = ADC_BulkPoll(0, left);
      if (code || *left == 0 || std::chrono::steady_clock::now() > deadline) return code;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
};

TEST_F(EngineAcquireTest, SamplesComeInScanOrderAcrossBlocks) {
  const struct {
    const char* what;
    double rate;
    uint32_t samples;
  } cases[] = {
      {"unpaced", 0.0, 50003},  // a scan of 12 samples does not divide a block of 15872
      {"paced", 20000.0, 2003},
  };
  for (const auto& c : cases) {
    ResetLibrary();
    uint32_t sim = Ready(kAdc16);
    SetUpScan(sim, 0);
    ASSERT_EQ(0u, TRAVIX_SimAdcSetSampleRate(sim, c.rate));
    std::vector<uint16_t> samples(c.samples, 0xFFFF);
    ASSERT_EQ(0u, ADC_BulkAcquire(0, 2 * c.samples, samples.data()));
    uint32_t left = 0;
    ASSERT_EQ(0u, ADC_BulkPoll(0, &left));
    EXPECT_EQ(2 * c.samples, left) << c.what << ": nothing before the start";
    ASSERT_EQ(0u, GenericVendorWrite(0, 0xBF, 0, 0, 0, nullptr));
    ASSERT_EQ(0u, WaitEnd(&left)) << c.what;
    ASSERT_EQ(0u, left) << c.what;
    size_t wrong = 0;
    for (size_t i = 0; i < samples.size(); ++i) wrong += samples[i] != Expected(i);
    EXPECT_EQ(0u, wrong) << c.what;
  }
}

TEST_F(EngineAcquireTest, CounterTwoStartsOnlyWhenTheTriggerByteSaysSo) {
  const struct {
    uint8_t trigger;
    bool bStarts;
  } cases[] = {{0x01, true}, {0x04, false}};
  for (const auto& c : cases) {
    ResetLibrary();
    uint32_t sim = Ready(kAdc16);
    SetUpScan(sim, c.trigger);
    TRAVIX_SimSetInWait(sim, 300);  // a scan that never starts ends in the driver's time-out
    std::vector<uint16_t> samples(24);
    ASSERT_EQ(0u, CTR_8254Mode(0, 0, 2, 0)) << "the output low before the acquisition";
    ASSERT_EQ(0u, ADC_BulkAcquire(0, 48, samples.data()));
    ASSERT_EQ(0u, CTR_8254Mode(0, 0, 2, 1)) << "its rising edge";
    uint32_t left = 0;
    uint32_t code = WaitEnd(&left);
    if (c.bStarts) {
      ASSERT_EQ(0u, code);
      EXPECT_EQ(Expected(23), samples[23]);
    } else {
      EXPECT_EQ(ERROR_SEM_TIMEOUT, code) << "trigger byte " << int(c.trigger);
    }
  }
}

}  // namespace
}  // namespace travix::test
