// Fast scans: the configurations the init calls write, the gets' acquisition and conversion,
// the resets, and what happens when a get fails or times out.
#include <chrono>
#include <thread>

#include "../adc/adc_fixture.h"

namespace travix::test {
namespace {

// Exercises two families of fast scans on the simulated ADC. An init saves the device's
// configuration block and writes a fast one, a get runs a bulk acquisition over it and turns the
// counts into volts, and a reset puts the saved block back; gets and channel changes are refused
// until the init has run. The FastIT calls also flip the device's fast-scan switch and start the
// scan through a counter, while the ZRT calls leave the start to the device's trigger input.
// ADC_GetITScanV does init, get and reset in one call. The tests compare the block, the logged
// requests and the volts.
constexpr double kVoltsPerCount = 10.0 / 65536.0;  // range code 0: 0 to 10 V

class FastScanTest : public AdcTest {
 protected:
  // A block with every byte the fast configurations keep or change set to something telling.
  static std::vector<uint8_t> SavedBlock(size_t size, uint8_t trigger, uint8_t oversample) {
    std::vector<uint8_t> block(size);
    for (size_t i = 0; i < 16; ++i) block[i] = uint8_t(0x10 + i % 8);  // range codes 0 to 7
    block[16] = 3;        // measuring the reference
    block[17] = trigger;
    block[18] = 0x52;     // channels 2 to 5
    block[19] = oversample;
    if (size > 20) block[20] = 0x10;  // first channel 18, last 5: backwards, as a test of keeping
    return block;
  }
  // Channel c converts the sequence 9, 1000 + c, 2000 + c, 3000 + c, over and over.
  static void SetSequences(uint32_t sim, uint32_t channels) {
    for (uint32_t c = 0; c < channels; ++c) {
      // The leading 9 is far from the other values, so a conversion that should have been dropped
      // shows at once in the volts.
      const uint16_t counts[4] = {9, uint16_t(1000 + c), uint16_t(2000 + c), uint16_t(3000 + c)};
      ASSERT_EQ(0u, TRAVIX_SimAdcSetSequence(sim, c, counts, 4));
    }
  }
  static uint32_t FastMode(uint32_t sim) {
    // Starts at 9, which is neither mode, so a call that writes nothing is noticed.
    uint32_t mode = 9;
    EXPECT_EQ(0u, TRAVIX_SimAdcFastScanMode(sim, &mode));
    return mode;
  }
};

TEST_F(FastScanTest, InitFastITWritesTheFastConfigurationAndSwitchesOn) {
  // The trigger byte keeps only bit 4 and gets 0x05: 0x12 and 0xFF both become 0x15, and 0x03
  // becomes 0x05. The oversample count is raised to at least 3, so 0 and 2 become 3 while 5 stays.
  // The range bytes are not touched.
  const struct {
    uint32_t pid;
    size_t size;
    uint8_t trigger, oversample;
    uint8_t fastTrigger, limits, oversampleWritten, limitsExt;
  } cases[] = {
      {kAdc16, 20, 0x12, 0, 0x15, 0xF0, 3, 0},      // channels 0 to 15; bit 4 kept
      {kAdc64, 21, 0x03, 5, 0x05, 0xF0, 5, 0x30},   // channels 0 to 63
      {kAdc128, 21, 0xFF, 2, 0x15, 0xF0, 3, 0x30},  // cut to 64 channels
  };
  for (const auto& c : cases) {
    ResetLibrary();
    uint32_t sim = Ready(c.pid);
    const std::vector<uint8_t> saved = SavedBlock(c.size, c.trigger, c.oversample);
    SetDeviceBlock(sim, saved);
    ASSERT_EQ(0u, ADC_InitFastITScanV(0)) << std::hex << c.pid;
    std::vector<uint8_t> expected = saved;
    expected[16] = 0;
    expected[17] = c.fastTrigger;
    expected[18] = c.limits;
    expected[19] = c.oversampleWritten;
    if (c.size > 20) expected[20] = c.limitsExt;
    EXPECT_EQ(expected, DeviceBlock(sim)) << std::hex << c.pid;
    // The slot's copy is the block as it was before the init, which is what the reset writes back.
    EXPECT_EQ(saved, Slot(0).FastITBakConfig);

    std::vector<TLoggedTransfer> log = ReadSimLog(sim);
    // The order matters: the block is read (0xD2) before it is overwritten (0xBE), or there would
    // be nothing to restore, and the switch (0xD4) comes last.
    ASSERT_EQ(3u, log.size());
    EXPECT_EQ(0xD2, log[0].Transfer.request);
    EXPECT_EQ(0xBE, log[1].Transfer.request);
    EXPECT_EQ(0xD4, log[2].Transfer.request);
    EXPECT_EQ(0x1E, log[2].Transfer.value);
    EXPECT_EQ(0, log[2].Transfer.index);
    EXPECT_EQ(std::vector<uint8_t>{1}, log[2].Data);
    EXPECT_EQ(1u, FastMode(sim));

    ASSERT_EQ(0u, ADC_ResetFastITScanV(0));
    EXPECT_EQ(saved, DeviceBlock(sim)) << "the saved block is back";
    EXPECT_EQ(0u, FastMode(sim));
  }
}

TEST_F(FastScanTest, SetFastITChannelsIsCutToTheDevicesChannels) {
  uint32_t sim = Ready(kAdc128);
  EXPECT_EQ(ERROR_NOT_READY, ADC_SetFastITScanVChannels(0, 10)) << "no init yet";
  EXPECT_TRUE(ReadSimLog(sim).empty());
  ASSERT_EQ(0u, ADC_InitFastITScanV(0));
  // The last channel is split over two high nibbles: 100 channels end at 99, or 0x63, giving 0x30
  // and 0x60. A count of 200 is cut to 128, so it ends at 127, or 0x7F. Unlike the init, this call
  // can go past 64 channels.
  const struct {
    uint32_t count;
    uint8_t limits, limitsExt;
  } cases[] = {{100, 0x30, 0x60}, {200, 0xF0, 0x70}, {1, 0x00, 0x00}, {64, 0xF0, 0x30}};
  for (const auto& c : cases) {
    ASSERT_EQ(0u, ADC_SetFastITScanVChannels(0, c.count)) << c.count;
    std::vector<uint8_t> block = DeviceBlock(sim);
    EXPECT_EQ(c.limits, block[18]) << c.count;
    EXPECT_EQ(c.limitsExt, block[20]) << c.count;
  }
  TRAVIX_SimLogClear(sim);
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ADC_SetFastITScanVChannels(0, 0)) << "no channel at all";
  EXPECT_TRUE(ReadSimLog(sim).empty());
}

TEST_F(FastScanTest, GetFastITKeepsTheLastConversionsOfEachGroup) {
  // k0 is 4 for channel group 0, cut to the oversample count 3: group 0 keeps its fourth sample.
  const struct {
    uint32_t pid;
    uint32_t channels, groupZeroChannels;
  } cases[] = {{kAdc16, 16, 1}, {kAdc64, 64, 4}};
  for (const auto& c : cases) {
    ResetLibrary();
    uint32_t sim = Ready(c.pid);
    std::vector<uint8_t> block = SavedBlock(c.pid == kAdc16 ? 20 : 21, 0, 0);
    // With one range code everywhere, a single volts-per-count factor holds for each channel.
    for (size_t i = 0; i < 16; ++i) block[i] = 0x10;  // range code 0 everywhere
    SetDeviceBlock(sim, block);
    SetSequences(sim, c.channels);
    ASSERT_EQ(0u, ADC_InitFastITScanV(0));
    TRAVIX_SimLogClear(sim);

    // One element more than the scan has channels, to catch a write past the end.
    std::vector<double> volts(c.channels + 1, -1.0);
    ASSERT_EQ(0u, ADC_GetFastITScanV(0, volts.data())) << std::hex << c.pid;
    for (uint32_t ch = 0; ch < c.channels; ++ch) {
      // The init raises the oversample count from 0 to 3, so each channel converts 9, 1000 + c,
      // 2000 + c and 3000 + c. Dropping the 9 leaves a mean of 2000 + c, so channel 20 of the
      // larger device gives 2020 counts. Group 0 is one channel on one product and four on the
      // other.
      double counts = ch < c.groupZeroChannels ? 3000.0 + ch : 2000.0 + ch;  // the fourth, or 2nd-4th's mean
      EXPECT_DOUBLE_EQ(counts * kVoltsPerCount, volts[ch]) << "channel " << ch;
    }
    EXPECT_EQ(-1.0, volts[c.channels]) << "nothing past the last channel";

    std::vector<TLoggedTransfer> acquire = Requests(sim, 0xBC);
    ASSERT_EQ(1u, acquire.size());
    EXPECT_EQ(0, acquire[0].Transfer.value);
    EXPECT_EQ(c.channels * 4, acquire[0].Transfer.index) << "four conversions of every channel";
    std::vector<TLoggedTransfer> modes = Requests(sim, 0x21);
    ASSERT_EQ(2u, modes.size()) << "counter 2 of block 0 to mode 0, then mode 1";
    // Mode 0 puts the counter's output low and mode 1 raises it; the rising edge starts the scan,
    // so both writes are needed and in this order.
    EXPECT_EQ(0xB000, modes[0].Transfer.value);
    EXPECT_EQ(0xB200, modes[1].Transfer.value);
    EXPECT_TRUE(Requests(sim, 0xD2).empty() && Requests(sim, 0xBE).empty()) << "the block is left alone";
  }
}

TEST_F(FastScanTest, ZrtKeepsTheLimitsAndUsesTheSecondSample) {
  uint32_t sim = Ready(kAdc16, kCy);
  std::vector<uint8_t> saved = SavedBlock(20, 0x12, 0);
  for (size_t i = 0; i < 16; ++i) saved[i] = 0x10;
  SetDeviceBlock(sim, saved);
  SetSequences(sim, 16);
  ASSERT_EQ(0u, ADC_ZRT_InitFastScanV(0));
  std::vector<uint8_t> expected = saved;
  expected[16] = 0;
  expected[17] = 0x15;
  // One extra conversion is enough here: the first of the two is dropped and the second is used
  // alone.
  expected[19] = 1;
  EXPECT_EQ(expected, DeviceBlock(sim));
  EXPECT_TRUE(Requests(sim, 0xD4).empty()) << "no fast-scan switch";
  TRAVIX_SimLogClear(sim);

  // The library starts nothing: the device's trigger input does, once the scan is armed.
  std::thread trigger([sim] {
    // The get below blocks until the scan has run, so the trigger has to come from another thread.
    // It is refused while nothing is armed, hence the retries.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (TRAVIX_SimAdcTrigger(sim) != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  // Indexed by channel number and not by place in the scan, so the channels outside 2 to 5 must
  // keep their -1.
  std::vector<double> volts(16, -1.0);
  uint32_t code = ADC_ZRT_GetFastScanV(0, volts.data());
  // Joined before the assertion, because a failed ASSERT returns at once and destroying a thread
  // that is still joinable ends the whole program.
  trigger.join();
  ASSERT_EQ(0u, code);
  // Channels 2 to 5, two conversions each: 9, then 1000 + c.
  for (uint32_t ch = 0; ch < 16; ++ch)
    EXPECT_DOUBLE_EQ(ch >= 2 && ch <= 5 ? (1000.0 + ch) * kVoltsPerCount : -1.0, volts[ch]) << ch;
  EXPECT_TRUE(Requests(sim, 0x21).empty()) << "no counter touched";
  // Four channels with two conversions each.
  EXPECT_EQ(8, Requests(sim, 0xBC).at(0).Transfer.index);

  ASSERT_EQ(0u, ADC_ZRT_ResetFastScanV(0));
  EXPECT_EQ(saved, DeviceBlock(sim));
}

TEST_F(FastScanTest, GetITScanRestoresTheBlockWhenTheGetFails) {
  uint32_t sim = Ready(kAdc16);
  const std::vector<uint8_t> saved = SavedBlock(20, 0, 0);
  SetDeviceBlock(sim, saved);
  // A bulk acquisition that is still waiting for its data owns the device.
  TRAVIX_SimSetInWait(sim, kPending);
  // The waiting worker holds this buffer, so the test drains the acquisition at its end before the
  // vector goes away.
  std::vector<uint8_t> bulk(64);
  ASSERT_EQ(0u, ADC_BulkAcquire(0, 64, bulk.data()));
  TRAVIX_SimLogClear(sim);
  std::vector<double> volts(16);
  // The get is refused because the device is busy, but by then the fast block has been written and
  // the switch turned on. Both have to be undone while the get's own error is still the one
  // returned.
  EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, ADC_GetITScanV(0, volts.data()));
  EXPECT_EQ(saved, DeviceBlock(sim));
  std::vector<TLoggedTransfer> switches = Requests(sim, 0xD4);
  ASSERT_EQ(2u, switches.size());
  EXPECT_EQ(std::vector<uint8_t>{1}, switches[0].Data);
  EXPECT_EQ(std::vector<uint8_t>{0}, switches[1].Data) << "switched off after the failed get";
  EXPECT_EQ(0u, FastMode(sim));
  // The acquisition gets its data and its worker is joined before the slot closes.
  ASSERT_EQ(0u, TRAVIX_SimBulkInPush(sim, 0x86, bulk.data(), 64));
  uint32_t left = 1;
  while (ADC_BulkPoll(0, &left) == 0 && left > 0) Sleep(1);
  EXPECT_EQ(0u, left);
}

TEST_F(FastScanTest, TimedOutGetLeavesTheWorkerItsSamples) {
  uint32_t sim = Ready(kAdc16);
  SetDeviceBlock(sim, SavedBlock(20, 0, 0));
  ASSERT_EQ(0u, ADC_InitFastITScanV(0));
  // 64 samples at 40 a second take 1.6 seconds.
  ASSERT_EQ(0u, TRAVIX_SimAdcSetSampleRate(sim, 40.0));
  std::vector<double> volts(16, -1.0);
  // The get stops waiting before the 1.6 seconds are over, but its worker does not stop. The
  // samples therefore have to live longer than this call.
  EXPECT_EQ(ERROR_TIMEOUT, ADC_GetFastITScanV(0, volts.data()));
  EXPECT_EQ(-1.0, volts[0]) << "no volts after a time-out";
  uint8_t other[8];
  EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, ADC_BulkAcquire(0, 8, other)) << "the scan's worker runs on";
  // The worker keeps writing into the scan's samples until it ends; the sanitizers watch them.
  uint32_t left = 1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ADC_BulkPoll(0, &left) == 0 && left != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(0u, left);
  // A rate of 0 removes the pacing; at 40 samples a second the next get would time out as well.
  ASSERT_EQ(0u, TRAVIX_SimAdcSetSampleRate(sim, 0.0));
  EXPECT_EQ(0u, ADC_GetFastITScanV(0, volts.data())) << "the next get runs once the worker has ended";
}

TEST_F(FastScanTest, RefusalsComeBeforeAnyRequest) {
  uint32_t sim = Ready(kAdc16);
  double volts[16];
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, ADC_ResetFastITScanV(0)) << "nothing saved yet";
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, ADC_ZRT_ResetFastScanV(0));
  EXPECT_EQ(ERROR_NOT_READY, ADC_GetFastITScanV(0, volts)) << "no fast configuration yet";
  EXPECT_EQ(ERROR_NOT_READY, ADC_ZRT_GetFastScanV(0, volts));
  EXPECT_TRUE(ReadSimLog(sim).empty());
  ASSERT_EQ(0u, ADC_InitFastITScanV(0));
  // Both families need their init first, or the null checks below would meet ERROR_NOT_READY.
  ASSERT_EQ(0u, ADC_ZRT_InitFastScanV(0));
  TRAVIX_SimLogClear(sim);
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ADC_GetFastITScanV(0, nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ADC_ZRT_GetFastScanV(0, nullptr));
  EXPECT_TRUE(ReadSimLog(sim).empty());

  // The ZRT family keeps the application's limits, even backwards ones (first 5, last 2).
  ASSERT_EQ(0u, ADC_ZRT_ResetFastScanV(0));
  std::vector<uint8_t> block = DeviceBlock(sim);
  // The low nibble is the first channel and the high nibble the last, so 0x25 runs from 5 to 2.
  // The init accepts it, and the get refuses it before any acquire request is sent.
  block[18] = 0x25;
  SetDeviceBlock(sim, block);
  ASSERT_EQ(0u, ADC_ZRT_InitFastScanV(0));
  TRAVIX_SimLogClear(sim);
  EXPECT_EQ(ERROR_INVALID_DATA, ADC_ZRT_GetFastScanV(0, volts));
  EXPECT_TRUE(Requests(sim, 0xBC).empty());

  ResetLibrary();
  Ready(kNoAdc);
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, ADC_InitFastITScanV(0));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, ADC_SetFastITScanVChannels(0, 4));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, ADC_GetFastITScanV(0, volts));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, ADC_ResetFastITScanV(0));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, ADC_GetITScanV(0, volts));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, ADC_ZRT_InitFastScanV(0));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, ADC_ZRT_GetFastScanV(0, volts));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, ADC_ZRT_ResetFastScanV(0));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, ADC_GetITScanV(3, volts));
}

TEST_F(FastScanTest, SavedBlocksStayWithTheirDevice) {
  uint32_t first = Ready(kAdc16);
  SetDeviceBlock(first, SavedBlock(20, 0, 7));
  ASSERT_EQ(0u, ADC_InitFastITScanV(0));
  ASSERT_EQ(0u, ADC_ZRT_InitFastScanV(0));
  ResetLibrary();  // another device takes the slot
  // The same product on purpose: a block left over in the slot would fit this device by size, so
  // only dropping it with the first device keeps it from being written here.
  uint32_t second = Ready(kAdc16);
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, ADC_ResetFastITScanV(0));
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, ADC_ZRT_ResetFastScanV(0));
  EXPECT_EQ(ERROR_NOT_READY, ADC_SetFastITScanVChannels(0, 4));
  EXPECT_TRUE(ReadSimLog(second).empty()) << "nothing of the first device's block is written";
}

}  // namespace
}  // namespace travix::test

namespace travix::test {
namespace {

// ADC_Initialize joins two optional steps, the configuration block and the calibration. A null
// block or a zero size skips the first, a null name the second, and an error in the first keeps
// the second from running.
class InitializeTest : public AdcTest {};

TEST_F(InitializeTest, SetsTheBlockThenTheCalibration) {
  uint32_t sim = Ready(kAdc16);
  uint32_t size = 0;
  EXPECT_EQ(0u, ADC_Initialize(0, nullptr, &size, nullptr)) << "nothing to do";
  std::vector<uint8_t> block(20, 0);
  // A value the device does not hold by itself makes the later read-back of byte 19 telling.
  block[19] = 9;
  size = 0;
  EXPECT_EQ(0u, ADC_Initialize(0, block.data(), &size, nullptr)) << "a zero size skips the block";
  EXPECT_TRUE(ReadSimLog(sim).empty());

  size = 20;
  ASSERT_EQ(0u, ADC_Initialize(0, block.data(), &size, ":1TO1:"));
  EXPECT_EQ(9, DeviceBlock(sim)[19]);
  std::vector<TLoggedTransfer> log = ReadSimLog(sim);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(0xBE, log[0].Transfer.request) << "the block first";
  EXPECT_FALSE(Requests(sim, 0xBB).empty()) << "then the tables";

  size = 19;
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, ADC_Initialize(0, block.data(), &size, ":1TO1:")) << "the block's error ends it";
  // The size works both ways: 19 is too small for this product's block, and the call writes back
  // the 20 it needs.
  EXPECT_EQ(20u, size);
}

}  // namespace
}  // namespace travix::test
