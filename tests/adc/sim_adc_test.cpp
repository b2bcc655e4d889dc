// The simulated ADC firmware on its own, through raw requests: what other families build on.
#include <cstring>

#include "adc/adc_fixture.h"

namespace travix::test {
namespace {

// Drives the simulated converter through its own requests: 0xBC arms an acquisition of a given
// sample count, 0xBF starts it, and the samples are read from pipe 0x86. Ready gives the handle
// through which a test sets inputs, while the library calls and the helpers here address the
// device at index 0. Inputs, scan limits and trigger mode shape what is converted, so tests set
// them before the start. Samples come back as raw counts in scan order, each channel's conversions
// together.
class SimAdcTest : public AdcTest {
 protected:
  // The 32-bit count travels in two halves, high word in the value and low word in the index: 6
  // samples give 0 and 6. The const data is copied because the write takes a writable buffer.
  static uint32_t Acquire(uint32_t samples, const uint8_t (&data)[4] = kAcquire) {
    uint8_t bytes[4];
    std::memcpy(bytes, data, 4);
    return GenericVendorWrite(0, 0xBC, uint16_t(samples >> 16), uint16_t(samples), 4, bytes);
  }
  static uint32_t Start() { return GenericVendorWrite(0, 0xBF, 0, 0, 0, nullptr); }
  // A short read still succeeds, so the size of the returned vector tells how many samples came:
  // asking for 100 when 6 are there gives 6.
  static std::vector<uint16_t> ReadSamples(uint32_t count) {
    std::vector<uint16_t> samples(count);
    uint32_t got = 0;
    EXPECT_EQ(0u, KBX_GenericBulkIn(0, 0x86, samples.data(), count * 2, &got));
    samples.resize(got / 2);
    return samples;
  }
  static constexpr uint8_t kAcquire[4] = {5, 0, 0, 0};
};

TEST_F(SimAdcTest, AcquisitionFollowsTheBlockOrder) {
  for (uint32_t pid : {kAdc16, kAdc64}) {
    ResetLibrary();
    uint32_t sim = Ready(pid);
    for (uint32_t channel = 0; channel < 8; ++channel) {
      const uint16_t sequence[] = {uint16_t(channel * 100), uint16_t(channel * 100 + 1), uint16_t(channel * 100 + 2)};
      ASSERT_EQ(0u, TRAVIX_SimAdcSetSequence(sim, channel, sequence, 3));
    }
    // Three channels with two conversions each make a scan of 6 samples. Each sequence holds three
    // values, so channel 2 gives 200 and 201 now, then 202 and again 200 in the second
    // acquisition: its position survives a new acquire request.
    ASSERT_EQ(0u, ADC_SetScanLimits(0, 2, 4));
    ASSERT_EQ(0u, ADC_SetOversample(0, 1));
    ASSERT_EQ(0u, Acquire(6));
    ASSERT_EQ(0u, Start());
    EXPECT_EQ(std::vector<uint16_t>({200, 201, 300, 301, 400, 401}), ReadSamples(100)) << pid;
    uint16_t more = 0;
    uint32_t got = 0;
    EXPECT_EQ(ERROR_SEM_TIMEOUT, KBX_GenericBulkIn(0, 0x86, &more, 2, &got)) << "exactly the samples asked for";
    ASSERT_EQ(0u, Acquire(4));
    ASSERT_EQ(0u, Start());
    EXPECT_EQ(std::vector<uint16_t>({202, 200, 302, 300}), ReadSamples(4)) << "sequences go round";
  }
}

TEST_F(SimAdcTest, VoltsThroughTheRangeCodeAndInternalSources) {
  uint32_t sim = Ready(kAdc64);
  uint8_t codes[16] = {1, 0, 3, 6};
  ASSERT_EQ(0u, ADC_RangeAll(0, codes, 0));
  ASSERT_EQ(0u, ADC_SetScanLimits(0, 0, 15));
  ASSERT_EQ(0u, ADC_SetOversample(0, 0));
  // Range bytes govern four channels each on this product.
  const struct {
    // Worked from the range bytes: code 1 spans -10 to 10 V, so 5 V is 15/20 of 65536, or 49152.
    // Code 0 spans 0 to 10 V, so 12 V is held at 65535.
    uint32_t channel;
    double volts;
    uint16_t counts;
  } cases[] = {{0, 5.0, 49152}, {3, -10.0, 0}, {4, 5.0, 32768}, {5, 12.0, 65535}, {8, 2.5, 49152}, {12, 0.5, 32768}};
  for (const auto& c : cases) ASSERT_EQ(0u, TRAVIX_SimAdcSetVolts(sim, c.channel, c.volts));
  ASSERT_EQ(0u, Acquire(16));
  ASSERT_EQ(0u, Start());
  std::vector<uint16_t> samples = ReadSamples(16);
  ASSERT_EQ(16u, samples.size());
  for (const auto& c : cases) EXPECT_EQ(c.counts, samples[c.channel]) << c.channel;
  EXPECT_EQ(32768, samples[1]) << "0 V in the middle of a bipolar range";

  ASSERT_EQ(0u, TRAVIX_SimAdcSetInternal(sim, 7, 61000));
  for (uint8_t mode : {1, 3, 5, 7}) {
    ASSERT_EQ(0u, ADC_ADMode(0, 0, mode));
    ASSERT_EQ(0u, Acquire(1));
    ASSERT_EQ(0u, Start());
    // The mode shifted right by one picks the entry, so mode 7 reads entry 3, the 61000 set above.
    const uint16_t expected[] = {0, 62259, 32768, 61000};
    EXPECT_EQ(std::vector<uint16_t>({expected[mode >> 1]}), ReadSamples(1)) << int(mode);
  }
  EXPECT_EQ(ERROR_INVALID_PARAMETER, TRAVIX_SimAdcSetInternal(sim, 2, 0));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, TRAVIX_SimAdcSetVolts(sim, 256, 0.0));
}

TEST_F(SimAdcTest, TriggerStartsOnlyWithTriggerBits) {
  uint32_t sim = Ready(kAdc16, kCy);
  ASSERT_EQ(0u, TRAVIX_SimAdcSetCounts(sim, 0, 1234));
  ASSERT_EQ(0u, Acquire(2));
  EXPECT_EQ(ERROR_HANDLE_EOF, TRAVIX_SimAdcTrigger(sim)) << "trigger bits clear: the start request starts";
  // The acquisition armed above is still waiting, so setting the trigger bits now is enough for
  // the next trigger to start it.
  ASSERT_EQ(0u, ADC_ADMode(0, 0x01, 0));
  EXPECT_EQ(0u, TRAVIX_SimAdcTrigger(sim));
  EXPECT_EQ(std::vector<uint16_t>({1234, 1234}), ReadSamples(2));
  EXPECT_EQ(ERROR_HANDLE_EOF, TRAVIX_SimAdcTrigger(sim)) << "nothing waits";
}

TEST_F(SimAdcTest, PacedAcquisitionArrivesOverTime) {
  uint32_t sim = Ready(kAdc16);
  ASSERT_EQ(0u, TRAVIX_SimAdcSetSampleRate(sim, 2000.0));
  ASSERT_EQ(0u, TRAVIX_SimSetInWait(sim, 5000));
  ASSERT_EQ(0u, Acquire(40));
  ASSERT_EQ(0u, Start());
  uint32_t total = 0, reads = 0;
  // Each read asks only for what is missing, so the total cannot pass 40. The cap on reads ends
  // the loop if nothing more comes.
  while (total < 40 && reads < 1000) {
    total += uint32_t(ReadSamples(40 - total).size());
    ++reads;
  }
  EXPECT_EQ(40u, total);
  EXPECT_GT(reads, 1u) << "a paced acquisition does not deliver everything at once";
  EXPECT_EQ(ERROR_INVALID_PARAMETER, TRAVIX_SimAdcSetSampleRate(sim, -1.0));
}

TEST_F(SimAdcTest, OtherFormsOfTheSharedCodesAreNotClaimed) {
  uint32_t sim = Ready(kAdc16);
  const uint8_t continuous[4] = {7, 0, 0, 1};
  EXPECT_EQ(ERROR_GEN_FAILURE, Acquire(0, continuous)) << "the continuous forms belong to the streaming firmware";
  EXPECT_EQ(ERROR_GEN_FAILURE, GenericVendorWrite(0, 0xBC, 0, 0, 0, nullptr)) << "the digital stream's form";
  EXPECT_EQ(ERROR_GEN_FAILURE, GenericVendorWrite(0, 0xBB, 0, 0, 0, nullptr));
  (void)sim;
}

TEST_F(SimAdcTest, ImmediateChannels) {
  uint32_t sim = Ready(kImm2);
  ASSERT_EQ(0u, TRAVIX_SimAdcSetVolts(sim, 0, 2.5));
  ASSERT_EQ(0u, TRAVIX_SimAdcSetCounts(sim, 1, 1000));
  uint16_t counts[2] = {};
  uint32_t size = 4;
  // Immediate channels need no acquire or start: one read returns two 16-bit counts, 4 bytes.
  ASSERT_EQ(0u, GenericVendorRead(0, 0xBF, 0, 0, &size, counts));
  EXPECT_EQ(4u, size);
  EXPECT_EQ(32768, counts[0]) << "immediate channels span 0 to 5 V";
  EXPECT_EQ(1000, counts[1]);
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, TRAVIX_SimAdcSetVolts(Attach(kNoAdc, kWin), 0, 1.0));
}

}  // namespace
}  // namespace travix::test
