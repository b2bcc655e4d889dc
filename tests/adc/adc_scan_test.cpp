// Polled and triggered scans: block changes, requests, averaging and volts.
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "adc/adc_fixture.h"
#include "families/adc/counts_to_volts.h"

namespace travix::test {
namespace {

// Runs polled, triggered and immediate reads on a simulated device and compares the returned
// counts or volts with the samples fed to the simulator. Configure writes the block straight into
// the device's memory, so it has to follow Ready and precede the scan that uses it. A scan adjusts
// that block, sends acquire request 0xBC, and then either sends start request 0xBF or waits for a
// trigger. The tests follow these steps through the log and the block. The last ones use extra
// threads to fire the trigger or to make two scans compete.
class AdcScanTest : public AdcTest {
 protected:
  // Sets the device's block: all range bytes `code`, channels first to last, oversample.
  static void Configure(uint32_t sim, uint8_t code, uint32_t first, uint32_t last, uint8_t os, uint8_t trigger = 0) {
    // Starting from the device's own block keeps its length, 20 or 21 bytes, which decides below
    // whether the high nibbles of the limits can be stored.
    std::vector<uint8_t> block = DeviceBlock(sim);
    std::fill(block.begin(), block.begin() + 16, code);
    block[17] = trigger;
    // Limits 0 and 63 give 0xF0 here and 0x30 in byte 20.
    block[18] = uint8_t((first & 0x0F) | (last & 0x0F) << 4);
    if (block.size() > 20) block[20] = uint8_t((last & 0xF0) | first >> 4);
    block[19] = os;
    SetDeviceBlock(sim, block);
  }
};

using AdcScanPathTest = TOnEachPath<AdcScanTest>;

TEST(CountsToVolts, TheExamples) {
  // Only the low three bits of the range byte count: 0x0F gives the same volts as 7, and 0xF2 acts
  // as code 2. Code 1 spans -10 to 10, so 32768 is 0 V; code 0 spans 0 to 10, so 65535 gives 10 *
  // 65535 / 65536. These results are exact in a double, so they are compared without a tolerance.
  const struct {
    double average;
    uint8_t rangeByte;
    double volts;
  } cases[] = {
      {32768, 1, 0.0},   {0, 1, -10.0},    {65535, 0, 9.999847412109375}, {49152, 3, 2.5},
      {16384, 7, -0.5},  {16384, 0x0F, -0.5}, {65536, 0xF2, 5.0},         {32768, 4, 1.0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.volts, adc::CountsToVolts(c.average, c.rangeByte)) << c.average << " code " << int(c.rangeByte);
}

TEST_P(AdcScanPathTest, ScanWritesTheBlockAndAsksForItsSamples) {
  const uint32_t path = GetParam();
  uint32_t sim = Ready(kAdc16, path);
  Configure(sim, 0, 0, 3, 0, 0x13);
  for (uint16_t channel = 0; channel < 4; ++channel) {
    // Oversample 1 takes two samples per channel and drops the first, so a 9 in the result would
    // mean the wrong one was kept.
    const uint16_t sequence[] = {9, uint16_t(1000 + channel)};
    ASSERT_EQ(0u, TRAVIX_SimAdcSetSequence(sim, channel, sequence, 2));
  }
  uint16_t counts[16];
  std::fill(std::begin(counts), std::end(counts), 0xEEEE);
  ASSERT_EQ(0u, ADC_GetScan(0, counts));
  EXPECT_EQ(1000, counts[0]) << "each channel's value is its second sample";
  EXPECT_EQ(1003, counts[3]);
  EXPECT_EQ(0xEEEE, counts[4]) << "channels outside the scan are not written";
  // The scan wrote its changes back to the device: trigger byte 0x13 loses bits 0-1 to become
  // 0x10, then gains bit 2 to become 0x14.
  std::vector<uint8_t> block = DeviceBlock(sim);
  EXPECT_EQ(1, block[19]) << "oversample 0 becomes 1 on the device";
  EXPECT_EQ(0x14, block[17]) << "bits 0-1 cleared, bit 2 set";

  auto acquire = Requests(sim, 0xBC);
  ASSERT_EQ(1u, acquire.size());
  EXPECT_EQ(0x40, acquire[0].Transfer.requestType);
  EXPECT_EQ(0, acquire[0].Transfer.value);
  EXPECT_EQ(8, acquire[0].Transfer.index) << "4 channels of 2 samples";
  EXPECT_EQ(std::vector<uint8_t>({5, 0, 0, 0}), acquire[0].Data);
  auto start = Requests(sim, 0xBF);
  ASSERT_EQ(1u, start.size());
  EXPECT_EQ(0x40, start[0].Transfer.requestType);
  EXPECT_EQ(0, start[0].Transfer.index);
  EXPECT_EQ(0, start[0].Transfer.length);
}

TEST_F(AdcScanTest, OversampleIsCappedAt1024Samples) {
  uint32_t sim = Ready(kAdc64);
  Configure(sim, 1, 0, 63, 255);
  // Each channel: one sample to drop, then 15 that average to channel * 10 + 0.5 rounded.
  for (uint16_t channel = 0; channel < 64; ++channel) {
    // 1024 samples over 64 channels leave 16 each, one dropped and 15 averaged, so the requested
    // 255 becomes 15.
    std::vector<uint16_t> sequence(16, uint16_t(channel * 10));
    sequence[0] = 60000;
    // Seven of the 15 kept samples are one higher, which adds 7/15, about 0.47, to the average and
    // rounds back down to channel * 10. If the 60000 were kept, it would raise the result by
    // thousands.
    for (int k = 1; k <= 7; ++k) sequence[k] += 1;
    ASSERT_EQ(0u, TRAVIX_SimAdcSetSequence(sim, channel, sequence.data(), 16));
  }
  uint16_t counts[64] = {};
  ASSERT_EQ(0u, ADC_GetScan(0, counts));
  EXPECT_EQ(15, DeviceBlock(sim)[19]);
  EXPECT_EQ(1024, Requests(sim, 0xBC)[0].Transfer.index);
  for (uint16_t channel = 0; channel < 64; ++channel) EXPECT_EQ(channel * 10, counts[channel]) << channel;
}

TEST_F(AdcScanTest, AveragesRoundTiesToEven) {
  uint32_t sim = Ready(kAdc16, kCy);
  Configure(sim, 0, 0, 2, 2);
  // Oversample 2 drops the leading 7 and averages the other two. Rounding halves up would turn
  // 100.5 into 101, so the first channel tells the two rules apart.
  const uint16_t sequences[3][3] = {{7, 100, 101}, {7, 101, 102}, {7, 100, 102}};
  for (uint32_t channel = 0; channel < 3; ++channel)
    ASSERT_EQ(0u, TRAVIX_SimAdcSetSequence(sim, channel, sequences[channel], 3));
  uint16_t counts[3] = {};
  ASSERT_EQ(0u, ADC_GetScan(0, counts));
  EXPECT_EQ(100, counts[0]) << "100.5";
  EXPECT_EQ(102, counts[1]) << "101.5";
  EXPECT_EQ(101, counts[2]);
  double volts[3] = {};
  ASSERT_EQ(0u, ADC_GetScanV(0, volts));
  EXPECT_EQ(adc::CountsToVolts(100.5, 0), volts[0]) << "volts from the unrounded average";
}

TEST_F(AdcScanTest, VoltsUseEachChannelsRangeByte) {
  uint32_t sim = Ready(kAdc64, kWin);
  Configure(sim, 0, 0, 15, 1);
  // Each range byte serves four neighbouring channels on this product: channels 0 to 3 use code 1,
  // 4 to 7 code 0, 8 to 11 code 3 and 12 to 15 code 7. Codes not listed are zero.
  uint8_t codes[16] = {1, 0, 3, 7};
  ASSERT_EQ(0u, ADC_RangeAll(0, codes, 1));
  const struct {
    uint32_t channel;
    uint16_t counts;
    double volts;
  } cases[] = {{0, 32768, 0.0}, {3, 0, -10.0}, {4, 65535, 9.999847412109375}, {8, 49152, 2.5}, {12, 16384, -0.5}};
  for (const auto& c : cases) ASSERT_EQ(0u, TRAVIX_SimAdcSetCounts(sim, c.channel, c.counts));
  double volts[16] = {};
  ASSERT_EQ(0u, ADC_GetScanV(0, volts));
  for (const auto& c : cases) EXPECT_EQ(c.volts, volts[c.channel]) << c.channel;

  // The scan now ends at channel 3. Channel 10 exists but isn't scanned, so the call succeeds with
  // a NaN, while channel 64 is beyond the product's channels and is an error.
  ASSERT_EQ(0u, ADC_SetScanLimits(0, 0, 3));
  double one = 0;
  ASSERT_EQ(0u, ADC_GetChannelV(0, 3, &one));
  EXPECT_EQ(-10.0, one);
  ASSERT_EQ(0u, ADC_GetChannelV(0, 10, &one));
  // A NaN never compares equal, even to itself, so its bit pattern is compared instead.
  uint64_t bits = 0;
  std::memcpy(&bits, &one, 8);
  EXPECT_EQ(0xFFF8000000000000u, bits) << "the quiet NaN for a channel outside the scan";
  EXPECT_EQ(0x30, DeviceBlock(sim)[18]) << "the limits are not changed";
  EXPECT_EQ(ERROR_INVALID_INDEX, ADC_GetChannelV(0, 64, &one));
}

TEST_F(AdcScanTest, ImmediateChannels) {
  uint32_t sim = Ready(kImm2, kCy);
  ASSERT_EQ(0u, TRAVIX_SimAdcSetCounts(sim, 0, 1000));
  ASSERT_EQ(0u, TRAVIX_SimAdcSetCounts(sim, 1, 65535));
  // The third element is a guard: the product has two channels, and 42 must survive.
  double volts[3] = {0, 0, 42};
  ASSERT_EQ(0u, ADC_GetScanV(0, volts));
  // One count is 5/65536 V, so 1000 counts give 0.0762939453125 V.
  EXPECT_EQ(0.0762939453125, volts[0]);
  EXPECT_EQ(65535 * 0.0000762939453125, volts[1]);
  EXPECT_EQ(42, volts[2]);
  uint16_t counts[2] = {};
  ASSERT_EQ(0u, ADC_GetScan(0, counts));
  EXPECT_EQ(1000, counts[0]);
  double one = 0;
  EXPECT_EQ(ERROR_INVALID_INDEX, ADC_GetChannelV(0, 2, &one));
  ASSERT_EQ(0u, ADC_GetChannelV(0, 1, &one));
  EXPECT_EQ(volts[1], one);
  auto log = ReadSimLog(sim);
  for (const auto& entry : log) {
    EXPECT_EQ(0xBF, entry.Transfer.request) << "one immediate read per scan, nothing else";
    EXPECT_EQ(0xC0, entry.Transfer.requestType);
    EXPECT_EQ(4, entry.Transfer.length);
  }
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, ADC_GetImmediate(0, 0, counts));
}

TEST_F(AdcScanTest, ChecksAndFailures) {
  uint32_t sim = Ready(kNoAdc);
  uint16_t counts[16] = {};
  double volts[16] = {};
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, ADC_GetScan(0, counts));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, ADC_GetTrigScanV(0, volts, 5));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, ADC_GetChannelV(0, 0, volts));
  EXPECT_TRUE(ReadSimLog(sim).empty());

  ResetLibrary();
  sim = Ready(kAdc16);
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ADC_GetScan(0, nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ADC_GetScanV(0, nullptr));
  // This call reports a null pointer with a different code from the scan calls above.
  EXPECT_EQ(ERROR_NOACCESS, ADC_GetImmediate(0, 0, nullptr));
  EXPECT_TRUE(ReadSimLog(sim).empty());
  // Starts at a value other than the expected 0, so the check proves that the call stored
  // something.
  uint16_t value = 7;
  ASSERT_EQ(0u, ADC_GetImmediate(0, 0x12345, &value));
  EXPECT_EQ(0, value);
  EXPECT_EQ(0x2345, ReadSimLog(sim).back().Transfer.index) << "the channel's low 16 bits";

  // A failed acquire request ends the scan; the block changes made before it stay.
  Configure(sim, 0, 0, 1, 3);
  TRAVIX_SimLogClear(sim);
  std::fill(std::begin(counts), std::end(counts), 0xEEEE);
  TRAVIX_SimUnplugAfter(sim, 2);  // the block's read and write pass, the acquire request fails
  EXPECT_EQ(ERROR_DEVICE_REMOVED, ADC_GetScan(0, counts));
  EXPECT_EQ(0xEEEE, counts[0]) << "a failed scan writes nothing";
}

TEST_F(AdcScanTest, TriggerThatNeverComesTimesOut) {
  uint32_t sim = Ready(kAdc16, kWin);
  Configure(sim, 0, 0, 0, 1, 0x01);
  ASSERT_EQ(0u, TRAVIX_SimAdcSetCounts(sim, 0, 16384));
  double volts[1] = {42};
  // On time-out the scan is started anyway, so samples still arrive: 16384 counts at code 0 are
  // 2.5 V. The volts call returns them along with ERROR_TIMEOUT, whereas the counts call below
  // leaves its buffer alone.
  EXPECT_EQ(ERROR_TIMEOUT, ADC_GetTrigScanV(0, volts, 20));
  EXPECT_EQ(2.5, volts[0]) << "the volts are filled all the same";
  EXPECT_EQ(0x05, DeviceBlock(sim)[17]) << "trigger bits kept, bit 2 set";
  auto start = Requests(sim, 0xBF);
  ASSERT_EQ(1u, start.size()) << "the time-out thread started the scan";
  EXPECT_NE(GetCurrentThreadId(), start[0].Transfer.threadId);

  uint16_t counts[1] = {0xEEEE};
  EXPECT_EQ(ERROR_TIMEOUT, ADC_GetTrigScan(0, counts, -5)) << "-5 is taken as 1 ms";
  EXPECT_EQ(0xEEEE, counts[0]) << "counts are left untouched";
}

TEST_F(AdcScanTest, TriggerThatComesInTimeStartsTheScan) {
  uint32_t sim = Ready(kAdc16, kCy);
  Configure(sim, 0, 0, 1, 1, 0x02);
  ASSERT_EQ(0u, TRAVIX_SimAdcSetCounts(sim, 1, 777));
  std::atomic<bool> done{false};
  // The trigger may be tried before the scan is ready for it, so the thread repeats until the
  // simulator accepts it. The done flag ends the loop if the scan returns without a trigger; it
  // must be set before join, or join could wait forever.
  std::thread trigger([&] {
    while (!done && TRAVIX_SimAdcTrigger(sim) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  uint16_t counts[2] = {};
  uint32_t result = ADC_GetTrigScan(0, counts, 60000);
  done = true;
  trigger.join();
  EXPECT_EQ(0u, result);
  EXPECT_EQ(777, counts[1]);
  EXPECT_TRUE(Requests(sim, 0xBF).empty()) << "no start request: the trigger started it";
}

// A scan in flight (its trigger held back) owns the analog input: acquisition starts are
// refused, a second scan waits for it, and both get their own samples.
TEST_F(AdcScanTest, AScanInFlightHoldsTheAnalogInput) {
  uint32_t sim = Ready(kAdc16, kWin);
  Configure(sim, 0, 0, 1, 1, 0x02);
  ASSERT_EQ(0u, TRAVIX_SimAdcSetCounts(sim, 1, 777));
  uint16_t first[2] = {}, second[2] = {};
  // ~0u stands for "not finished yet". The results are atomic because the main thread reads one
  // while its scan may still be running.
  std::atomic<uint32_t> firstResult{~0u}, secondResult{~0u};
  std::thread triggered([&] { firstResult = ADC_GetTrigScan(0, first, 10000); });
  while (Requests(sim, 0xBC).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // The loop above waited for the acquire request to be logged, so from here on the first scan is
  // known to be in flight.
  std::vector<uint8_t> bytes(1024);
  EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, ADC_BulkAcquire(0, uint32_t(bytes.size()), bytes.data()));
  EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES,
            ADC_BulkContinuousCallbackStart(0, 512, 0, 0, [](uint16_t*, uint32_t, uint32_t, uint32_t) {}));
  EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, ADC_BulkContinuousRingStart(0, 4096, 0));
  EXPECT_EQ(1u, Requests(sim, 0xBC).size()) << "nothing refused reached the device";

  std::thread untriggered([&] { secondResult = ADC_GetScan(0, second); });
  // Time enough for an untriggered scan to finish if nothing held it back, so an unchanged result
  // shows that it is waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(~0u, secondResult.load()) << "the second scan waits for the first";
  while (TRAVIX_SimAdcTrigger(sim) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Both joins come before first and second are read, since those arrays are not atomic and the
  // threads write to them.
  triggered.join();
  untriggered.join();
  EXPECT_EQ(0u, firstResult.load());
  EXPECT_EQ(0u, secondResult.load());
  EXPECT_EQ(777, first[1]);
  EXPECT_EQ(777, second[1]);
  EXPECT_TRUE(Requests(sim, 0xBF).size() == 1) << "the second scan's start request only";

  // A start that was refused earlier now succeeds, so both scans have released the input. The
  // abort ends the acquisition begun here.
  EXPECT_EQ(0u, ADC_BulkAcquire(0, uint32_t(bytes.size()), bytes.data())) << "the input is free again";
  EXPECT_EQ(0u, ADC_BulkAbort(0));
}

// TEST_P bodies run only once their suite is instantiated with parameters; this supplies the paths
// that GetParam returns.
TRAVIX_ON_BOTH_PATHS(AdcScanPathTest);

}  // namespace
}  // namespace travix::test
