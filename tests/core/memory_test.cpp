// The EEPROM user area and the flash, through the simulated devices' memories.
#include <numeric>

#include "core/device_table.h"
#include "support/sim_fixture.h"

namespace travix::test {
namespace {


// Writes and reads the EEPROM user area and the flash of simulated devices, and checks both the
// data and the requests that carried it. Ready leaves the log empty, so the tests can count
// requests and compare their address fields. EEPROM addresses are bytes above 0x1E00; flash
// addresses travel as 16-bit words, with the low 16 bits in the value and the rest in the index.
// Long transfers are split into pieces that must follow on without gaps.
class MemoryTest : public TSimTest {
 protected:
  // A device whose capabilities are read and whose log is empty.
  uint32_t Ready(uint32_t pid, uint32_t path) { return AttachReady(pid, path); }
  static std::vector<uint8_t> Counting(size_t size) {
    std::vector<uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), uint8_t(1));
    return bytes;
  }
};

using MemoryPathTest = TOnEachPath<MemoryTest>;

TEST_F(MemoryTest, EepromChecksComeBeforeTheIndex) {
  uint8_t buffer[8];
  // The user area has 256 bytes: 250 + 6 just fits, 250 + 7 does not, and a start of 256 is
  // already a seek error. With a good range, index 40 is outside the table and slot 3 is empty.
  const struct {
    uint32_t index, start, count, result;
  } cases[] = {
      {0, 250, 6, 0},
      {0, 250, 7, ERROR_BAD_LENGTH},
      {0, 256, 1, ERROR_SEEK},
      {40, 256, 1, ERROR_SEEK},  // the address is checked before the index
      {40, 0, 300, ERROR_BAD_LENGTH},
      {40, 0, 1, ERROR_INVALID_INDEX},
      {3, 0, 1, ERROR_FILE_NOT_FOUND},
  };
  Ready(0x8001, kCy);
  for (const auto& c : cases) {
    uint32_t count = c.count;
    EXPECT_EQ(c.result, CustomEEPROMRead(c.index, c.start, &count, buffer)) << c.start << "+" << c.count;
    std::vector<uint8_t> data(c.count);
    EXPECT_EQ(c.result, CustomEEPROMWrite(c.index, c.start, c.count, data.data())) << c.start << "+" << c.count;
  }
}

TEST_P(MemoryPathTest, EepromWritesGoInPiecesOf32) {
  const uint32_t path = GetParam();
  uint32_t sim = Ready(0x8001, path);
  std::vector<uint8_t> data = Counting(70);
  ASSERT_EQ(0u, CustomEEPROMWrite(0, 0, 70, data.data()));
  auto log = ReadSimLog(sim);
  ASSERT_EQ(3u, log.size());
  // 70 bytes split into 32 + 32 + 6, each address 0x20 above the one before.
  const uint16_t values[] = {0x1E00, 0x1E20, 0x1E40};
  const uint16_t lengths[] = {32, 32, 6};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(0x40, log[i].Transfer.requestType);
    EXPECT_EQ(0xA2, log[i].Transfer.request);
    EXPECT_EQ(values[i], log[i].Transfer.value);
    EXPECT_EQ(lengths[i], log[i].Transfer.length);
  }
  std::vector<uint8_t> back(70);
  uint32_t count = 70;
  ASSERT_EQ(0u, CustomEEPROMRead(0, 0, &count, back.data()));
  EXPECT_EQ(data, back);

  TRAVIX_SimLogClear(sim);
  ASSERT_EQ(0u, CustomEEPROMWrite(0, 5, 0, nullptr));
  log = ReadSimLog(sim);
  ASSERT_EQ(1u, log.size()) << "a count of 0 still sends one empty request";
  EXPECT_EQ(0x1E05, log[0].Transfer.value);
  EXPECT_EQ(0, log[0].Transfer.length);
}

TEST_F(MemoryTest, AFailingPieceStopsTheWrite) {
  uint32_t sim = Ready(0x8001, kWin);
  std::vector<uint8_t> data = Counting(70);
  // The first of three pieces fails. With no system code to pass on, the result is
  // ERROR_GEN_FAILURE, and the other two pieces are not sent.
  ASSERT_EQ(0u, TRAVIX_SimFailNext(sim, 1, 0));  // fails without a code
  EXPECT_EQ(ERROR_GEN_FAILURE, CustomEEPROMWrite(0, 0, 70, data.data()));
  EXPECT_EQ(1u, ReadSimLog(sim).size());
}

TEST_F(MemoryTest, FlashNeedsTheFeature) {
  Ready(0x8001, kCy);
  uint8_t buffer[4];
  uint32_t count = 4;
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, TRAVIX_FlashRead(0, 0, &count, buffer));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, TRAVIX_FlashWrite(0, 0, 4, buffer));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, TRAVIX_FlashEraseSector(0, 0));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, TRAVIX_FlashEraseSector(5, 0)) << "the index comes first";
}

TEST_F(MemoryTest, FlashRangesAndOddCounts) {
  uint32_t sim = Ready(0x8060, kWin);
  std::vector<uint8_t> buffer(16);
  // Reads end at 0x100000 and writes at 0x200000. A start at the end is a seek error even for no
  // bytes; 0xFFFF0 + 17 is one byte too far. The refused counts 17 and 10000 exceed the 16-byte
  // buffer, so the range check must come before the data is touched.
  const struct {
    bool write;
    uint32_t start, count, result;
  } cases[] = {
      {false, 0xFFFFF, 1, 0},       {false, 0x100000, 0, ERROR_SEEK}, {false, 0xFFFF0, 17, ERROR_BAD_LENGTH},
      {true, 0x1FFFFE, 2, 0},       {true, 0x200000, 0, ERROR_SEEK},  {true, 0x1FFFFE, 10000, ERROR_BAD_LENGTH},
  };
  for (const auto& c : cases) {
    uint32_t count = c.count;
    uint32_t result = c.write ? TRAVIX_FlashWrite(0, c.start, c.count, buffer.data())
                              : TRAVIX_FlashRead(0, c.start, &count, buffer.data());
    EXPECT_EQ(c.result, result) << (c.write ? "write " : "read ") << std::hex << c.start << "+" << c.count;
  }
  TRAVIX_SimLogClear(sim);
  uint32_t count = 7;
  ASSERT_EQ(0u, TRAVIX_FlashRead(0, 0x30000, &count, buffer.data()));
  EXPECT_EQ(6u, count) << "an odd count is rounded down";
  auto log = ReadSimLog(sim);
  ASSERT_EQ(1u, log.size());
  // Byte address 0x30000 is word 0x18000, which gives value 0x8000 and index 1.
  EXPECT_EQ(0x8000, log[0].Transfer.value) << "the word address's low 16 bits";
  EXPECT_EQ(1, log[0].Transfer.index) << "and the bits above";
  EXPECT_EQ(6, log[0].Transfer.length);
  EXPECT_EQ(0u, TRAVIX_FlashWrite(0, 0, 1, buffer.data())) << "one byte rounds down to none";
}

TEST_F(MemoryTest, FlashWritesGoInPiecesOf4096AndReadBackAcross128K) {
  uint32_t sim = Ready(0x8075, kCy);
  std::vector<uint8_t> data = Counting(10000);
  ASSERT_EQ(0u, TRAVIX_FlashWrite(0, 0, 10000, data.data()));
  auto log = ReadSimLog(sim);
  ASSERT_EQ(3u, log.size());
  const uint16_t values[] = {0, 0x800, 0x1000};
  const uint16_t lengths[] = {4096, 4096, 1808};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(0xB5, log[i].Transfer.request);
    EXPECT_EQ(values[i], log[i].Transfer.value);
    EXPECT_EQ(lengths[i], log[i].Transfer.length);
  }

  // Written across the 0x20000 boundary, where the index field steps to 1.
  ASSERT_EQ(0u, TRAVIX_FlashWrite(0, 0x1F000, 10000, data.data()));
  std::vector<uint8_t> back(10000);
  uint32_t count = 10000;
  ASSERT_EQ(0u, TRAVIX_FlashRead(0, 0x1F000, &count, back.data()));
  EXPECT_EQ(10000u, count);
  EXPECT_EQ(data, back);
  std::vector<uint8_t> stored(10000);
  // Reading the simulator's memory directly shows that the write itself landed at the right
  // addresses; a mistake shared by the library's write and read would cancel out above.
  ASSERT_EQ(0u, TRAVIX_SimMemory(sim, TRAVIX_SIM_AREA_FLASH, 0x1F000, stored.data(), 10000, 0));
  EXPECT_EQ(data, stored);
}

TEST_F(MemoryTest, LongFlashReadsArriveWholeInPieces) {
  uint32_t sim = Ready(0x8060, kWin);
  std::vector<uint8_t> data(0x30000);
  // Byte 0 is 0 and byte 256 is 1, so data shifted by 256 bytes does not compare equal.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + (i >> 8));
  ASSERT_EQ(0u, TRAVIX_SimMemory(sim, TRAVIX_SIM_AREA_FLASH, 0x10000, data.data(), uint32_t(data.size()), 1));
  TRAVIX_SimLogClear(sim);
  std::vector<uint8_t> back(data.size());
  uint32_t count = uint32_t(back.size());
  ASSERT_EQ(0u, TRAVIX_FlashRead(0, 0x10000, &count, back.data()));
  EXPECT_EQ(data.size(), count);
  EXPECT_EQ(data, back);
  uint32_t total = 0;
  for (const auto& entry : ReadSimLog(sim)) {
    // A piece of 0x10000 bytes would show as 0 in the 16-bit length field.
    EXPECT_NE(0, entry.Transfer.length) << "never a truncated length";
    EXPECT_EQ(0, entry.Transfer.length % 2);
    // Holds only if the pieces are requested in order and without gaps. After 0x10000 bytes the
    // address is 0x20000, so the value is back at 0 and the index is 1.
    EXPECT_EQ((0x10000 + total) / 2 % 0x10000, entry.Transfer.value);
    EXPECT_EQ((0x10000 + total) / 0x20000, entry.Transfer.index);
    total += entry.Transfer.length;
  }
  EXPECT_EQ(data.size(), total);
}

TEST_F(MemoryTest, SectorErase) {
  uint32_t sim = Ready(0x8060, kCy);
  // The 32 sectors of 0x10000 bytes cover the 0x200000 writable bytes; other numbers are refused
  // before a request is sent.
  for (int32_t sector : {-1, 32, 1000}) EXPECT_EQ(ERROR_SEEK, TRAVIX_FlashEraseSector(0, sector)) << sector;
  EXPECT_TRUE(ReadSimLog(sim).empty());
  std::vector<uint8_t> zeros(0x20000, 0);
  // Erased flash reads as 0xFF, so sectors 30 and 31 are zeroed first to make the erase and its
  // lower edge visible.
  ASSERT_EQ(0u, TRAVIX_SimMemory(sim, TRAVIX_SIM_AREA_FLASH, 0x10000 * 30, zeros.data(), uint32_t(zeros.size()), 1));
  ASSERT_EQ(0u, TRAVIX_FlashEraseSector(0, 31));
  auto log = ReadSimLog(sim);
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(0xFC, log[0].Transfer.request);
  EXPECT_EQ(0, log[0].Transfer.value);
  EXPECT_EQ(31, log[0].Transfer.index);
  EXPECT_EQ(0, log[0].Transfer.length);
  uint8_t edge[2];
  ASSERT_EQ(0u, TRAVIX_SimMemory(sim, TRAVIX_SIM_AREA_FLASH, 0x10000 * 31 - 1, edge, 2, 0));
  EXPECT_EQ(0x00, edge[0]) << "sector 30 is untouched";
  EXPECT_EQ(0xFF, edge[1]) << "sector 31 is erased";
}

TRAVIX_ON_BOTH_PATHS(MemoryPathTest);

}  // namespace
}  // namespace travix::test
