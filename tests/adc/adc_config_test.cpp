// The configuration block exports: checks, their order, and the bytes each setter changes.
#include "adc/adc_fixture.h"

namespace travix::test {
namespace {

// Runs the exported configuration calls against a simulated device and checks three things: the
// result code, the bytes then held in the device's block, and the control requests that were
// logged. Ready clears the log after it has set up slot 0, so the log counts cover only the calls
// under test. Tests that change products call ResetLibrary before the next Ready, because every
// call addresses the device by its slot.
class AdcConfigTest : public AdcTest {};

TEST_F(AdcConfigTest, WholeBlockOnBothPathsAndBothLengths) {
  const struct {
    uint32_t pid, path, bytes;
  } cases[] = {{kAdc16, kCy, 20}, {kAdc16, kWin, 20}, {kAdc64, kCy, 21}, {kAdc64, kWin, 21}};
  for (const auto& c : cases) {
    ResetLibrary();
    uint32_t sim = Ready(c.pid, c.path);
    // One byte longer than the longest block, so both calls are offered more room than they need
    // and must lower size to 20 or 21. The values differ from each other, so a shifted byte would
    // show.
    std::vector<uint8_t> written(22);
    for (uint32_t i = 0; i < 22; ++i) written[i] = uint8_t(0x30 + i);
    uint32_t size = 22;
    ASSERT_EQ(0u, ADC_SetConfig(0, written.data(), &size)) << c.pid;
    EXPECT_EQ(c.bytes, size);
    std::vector<uint8_t> read(22, 0xEE);
    size = 22;
    ASSERT_EQ(0u, ADC_GetConfig(0, read.data(), &size));
    EXPECT_EQ(c.bytes, size);
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + c.bytes), DeviceBlock(sim));
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + c.bytes),
              std::vector<uint8_t>(read.begin(), read.begin() + c.bytes));
    EXPECT_EQ(0xEE, read[c.bytes]) << "nothing past the block is written";
    // DeviceBlock above goes to the simulator's memory and adds no entry, so the log holds just
    // the set and then the get.
    auto log = ReadSimLog(sim);
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(0x40, log[0].Transfer.requestType);
    EXPECT_EQ(0xBE, log[0].Transfer.request);
    EXPECT_EQ(c.bytes, log[0].Transfer.length);
    EXPECT_EQ(0xC0, log[1].Transfer.requestType);
    EXPECT_EQ(0xD2, log[1].Transfer.request);
    EXPECT_EQ(c.bytes, log[1].Transfer.length);
  }
}

TEST_F(AdcConfigTest, WholeBlockChecks) {
  uint32_t sim = Ready(kAdc64);
  uint8_t block[21] = {};
  // One byte short of this product's 21. The refused call still stores the length it needs in
  // size.
  uint32_t size = 20;
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, ADC_GetConfig(0, block, &size));
  EXPECT_EQ(21u, size) << "the size needed";
  // With size 0 and no buffer the answer is still the length, so the size is checked before the
  // pointer. That call leaves 21 in size, which is why the next one fails on the null buffer
  // instead.
  size = 0;
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, ADC_SetConfig(0, nullptr, &size)) << "how a caller learns the length";
  EXPECT_EQ(21u, size);
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ADC_GetConfig(0, nullptr, &size)) << "room enough, but no buffer";
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ADC_SetConfig(0, block, nullptr));
  EXPECT_TRUE(ReadSimLog(sim).empty());

  ResetLibrary();
  sim = Ready(kNoAdc);
  size = 0;
  // The product check comes before the argument checks: size stays 0 instead of receiving a
  // length, and the null size pointer below gets the same code.
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, ADC_GetConfig(0, nullptr, &size)) << "no block, before the size";
  EXPECT_EQ(0u, size);
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, ADC_SetConfig(0, block, nullptr));
  uint8_t codes[16] = {};
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, ADC_RangeAll(0, codes, 0));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, ADC_Range1(0, 0, 0, 0));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, ADC_ADMode(0, 0, 0));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, ADC_SetScanLimits(0, 0, 0));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, ADC_SetOversample(0, 0));
  EXPECT_TRUE(ReadSimLog(sim).empty());
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, ADC_GetConfig(5, block, &size));
}

TEST_F(AdcConfigTest, SettersChangeOnlyTheirBytes) {
  struct TCase {
    const char* what;
    uint32_t pid;
    // A plain function pointer, so the lambdas can't capture anything and each row spells out its
    // arguments.
    uint32_t (*call)();
    uint32_t result;
    std::vector<std::pair<uint32_t, uint8_t>> changed;  // position, new value
  };
  // A range byte is the code with the mode flag in bit 3: 3 | 8 = 0x0B. Limits are split by
  // nibble: byte 18 holds the low nibbles, with last in the upper half, and byte 20 the high ones.
  // For 17 (0x11) and 63 (0x3F) that gives 0xF1 and 0x31. A 20-byte block has no byte 20, so 16 is
  // refused there.
  const TCase cases[] = {
      {"range 1, mode bit", kAdc16, [] { return ADC_Range1(0, 3, 3, 1); }, 0, {{3, 0x0B}}},
      {"range 1, flag truncated", kAdc16, [] { return ADC_Range1(0, 15, 2, 0x21); }, 0, {{15, 0x0A}}},
      {"range 1, position 16", kAdc16, [] { return ADC_Range1(0, 16, 0, 0); }, ERROR_INVALID_ADDRESS, {}},
      {"range 1, code 8", kAdc16, [] { return ADC_Range1(0, 0, 8, 0); }, ERROR_INVALID_PARAMETER, {}},
      {"mode 7", kAdc16, [] { return ADC_ADMode(0, 0x13, 7); }, 0, {{16, 7}, {17, 0x13}}},
      {"mode 2", kAdc16, [] { return ADC_ADMode(0, 0, 2); }, ERROR_INVALID_PARAMETER, {}},
      {"mode 4", kAdc16, [] { return ADC_ADMode(0, 0, 4); }, ERROR_INVALID_PARAMETER, {}},
      {"mode 255", kAdc16, [] { return ADC_ADMode(0, 0, 255); }, ERROR_INVALID_PARAMETER, {}},
      {"limits 20 bytes", kAdc16, [] { return ADC_SetScanLimits(0, 2, 15); }, 0, {{18, 0xF2}}},
      {"limits past 16", kAdc16, [] { return ADC_SetScanLimits(0, 2, 16); }, ERROR_INVALID_PARAMETER, {}},
      {"limits reversed", kAdc16, [] { return ADC_SetScanLimits(0, 5, 4); }, ERROR_INVALID_PARAMETER, {}},
      {"limits 21 bytes", kAdc64, [] { return ADC_SetScanLimits(0, 17, 63); }, 0, {{18, 0xF1}, {20, 0x31}}},
      {"limits 128", kAdc128, [] { return ADC_SetScanLimits(0, 100, 127); }, 0, {{18, 0xF4}, {20, 0x76}}},
      {"oversample", kAdc64, [] { return ADC_SetOversample(0, 200); }, 0, {{19, 200}}},
  };
  for (const TCase& c : cases) {
    ResetLibrary();
    uint32_t sim = Ready(c.pid);
    std::vector<uint8_t> before = DeviceBlock(sim);
    // Distinct values that differ from each new value in the table, so both a missed write and a
    // write to the wrong position show up.
    for (size_t i = 0; i < before.size(); ++i) before[i] = uint8_t(0x80 + i);
    SetDeviceBlock(sim, before);
    EXPECT_EQ(c.result, c.call()) << c.what;
    std::vector<uint8_t> expected = before;
    for (auto [position, value] : c.changed) expected[position] = value;
    EXPECT_EQ(expected, DeviceBlock(sim)) << c.what;
    EXPECT_EQ(c.result == 0 ? 2u : 0u, ReadSimLog(sim).size()) << c.what << ": read and write, or nothing";
  }
}

TEST_F(AdcConfigTest, RangeAllChecksEveryCodeFirst) {
  uint32_t sim = Ready(kAdc64, kCy);
  // Four valid codes come before the bad one. A setter that sent codes as it checked them would
  // leave requests in the log.
  uint8_t codes[16] = {0, 1, 2, 3, 8, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(ERROR_INVALID_DATA, ADC_RangeAll(0, codes, 1)) << "the fifth code is 8";
  EXPECT_TRUE(ReadSimLog(sim).empty());
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ADC_RangeAll(0, nullptr, 1));
  codes[4] = 4;
  ASSERT_EQ(0u, ADC_RangeAll(0, codes, 1));
  std::vector<uint8_t> block = DeviceBlock(sim);
  // Mode 1 sets bit 3 in all 16 range bytes, so code 5 is stored as 0x0D.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(codes[i] | 8, block[i]) << i;
}

TEST_F(AdcConfigTest, SetterReadsIntoZerosAndStopsOnFailure) {
  uint32_t sim = Ready(kAdc64);
  SetDeviceBlock(sim, std::vector<uint8_t>(21, 0x11));
  TRAVIX_SimShortReply(sim, 0xC0, 0xD2, 10);
  ASSERT_EQ(0u, ADC_SetOversample(0, 9));
  // Bytes 0 to 9 come from the short reply and 10 to 20 from the zeroed buffer; then the setter
  // puts 9 at position 19.
  std::vector<uint8_t> expected(21, 0);
  for (int i = 0; i < 10; ++i) expected[i] = 0x11;
  expected[19] = 9;
  EXPECT_EQ(expected, DeviceBlock(sim)) << "bytes the device did not send are written back as zero";

  TRAVIX_SimShortReply(sim, 0xC0, 0xD2, 0xFFFFFFFF);
  TRAVIX_SimLogClear(sim);
  // The setter's first request is its read, so that is the one that fails. It is still logged,
  // hence the count of 1, and byte 19 keeps the 9 from the earlier call.
  TRAVIX_SimFailNext(sim, 1, ERROR_GEN_FAILURE);
  EXPECT_EQ(ERROR_GEN_FAILURE, ADC_SetOversample(0, 1));
  EXPECT_EQ(1u, ReadSimLog(sim).size()) << "a failed read writes nothing";
  EXPECT_EQ(9, DeviceBlock(sim)[19]);
}

}  // namespace
}  // namespace travix::test
