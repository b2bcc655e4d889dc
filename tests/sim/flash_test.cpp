/*
 * Checks the simulated flash memory: control request 0xB5 reads and programs it by 16-bit word,
 * and 0xFC erases one 64 KiB sector. The word address has the index as its high half and the value
 * as its low half, and the byte offset is twice that. Tests prepare and inspect the contents
 * through TRAVIX_SimMemory, which takes byte offsets and stores bytes as given, so the USB
 * requests are checked by an independent route.
 */
#include <cstring>
#include <numeric>
#include <vector>

#include "sim/sim_client.h"

namespace travix::test {
namespace {

using TBytes = std::vector<uint8_t>;

// 0x200000 bytes make 0x100000 words, so the last word is index 0x0F, value 0xFFFF. They also make
// 32 sectors, numbered 0 to 31.
constexpr uint32_t kFlashBytes = 2u << 20;

// The last argument of TRAVIX_SimMemory picks the direction: 0 reads here, 1 writes in
// SetFlashArea.
TBytes FlashArea(uint32_t simId, uint32_t offset, uint32_t size) {
  TBytes bytes(size);
  EXPECT_EQ(0u, TRAVIX_SimMemory(simId, TRAVIX_SIM_AREA_FLASH, offset, bytes.data(), size, 0));
  return bytes;
}

void SetFlashArea(uint32_t simId, uint32_t offset, TBytes bytes) {
  ASSERT_EQ(0u, TRAVIX_SimMemory(simId, TRAVIX_SIM_AREA_FLASH, offset, bytes.data(),
                                 static_cast<uint32_t>(bytes.size()), 1));
}

class FlashTest : public TSimHostTest, public testing::WithParamInterface<uint32_t> {};

TEST_P(FlashTest, ReadsAndProgramsBy16BitWordAddress) {
  uint32_t simId = AttachSim(0x8060, GetParam());
  TSimClient client(simId);
  // A newly attached device starts out erased, with all bits set.
  EXPECT_EQ(TBytes(kFlashBytes, 0xFF), FlashArea(simId, 0, kFlashBytes));

  // 40 bytes from byte 0x1FFEC (word 0xFFF6) cross into the words the index reaches.
  TBytes pattern(40);
  std::iota(pattern.begin(), pattern.end(), uint8_t{1});
  SetFlashArea(simId, 0x1FFEC, pattern);
  EXPECT_EQ(pattern, client.Control(0xC0, 0xB5, 0xFFF6, 0, 40).Data);
  // Index 1, value 0 is word 0x10000, byte 0x20000. That is 20 bytes past 0x1FFEC, so the second
  // half of the pattern is expected.
  EXPECT_EQ(TBytes(pattern.begin() + 20, pattern.end()), client.Control(0xC0, 0xB5, 0x0000, 1, 20).Data);

  // Programming clears bits and never sets them: the last four words of the flash.
  EXPECT_EQ(0u, client.Control(0x40, 0xB5, 0xFFFC, 0x0F, 0, {0xF0, 0x0F, 0x00, 0xFF, 0x12, 0x34, 0x56, 0x78}).Code);
  // Each byte is ANDed with what is stored: 0xF0 & 0x3C = 0x30, 0x0F & 0x3C = 0x0C, 0x00 & 0xFF =
  // 0x00 and 0xFF & 0x00 = 0x00.
  EXPECT_EQ(0u, client.Control(0x40, 0xB5, 0xFFFC, 0x0F, 0, {0x3C, 0x3C, 0xFF, 0x00}).Code);
  // Word 0xFFFFC starts at byte 0x1FFFF8. Reading from one byte earlier shows that the neighbour
  // is untouched, and the last four bytes keep the first write's values.
  EXPECT_EQ((TBytes{0xFF, 0x30, 0x0C, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78}), FlashArea(simId, 0x1FFFF7, 9));
  EXPECT_EQ((TBytes{0x30, 0x0C}), client.Control(0xC0, 0xB5, 0xFFFC, 0x0F, 2).Data);
}

TEST_P(FlashTest, RangesPastTheEndStallAndChangeNothing) {
  uint32_t simId = AttachSim(0x8060, GetParam());
  TSimClient client(simId);
  // Index 0x8000 is word 0x80000000; doubled in 32 bits it would wrap to byte 0 and look valid, so
  // the range check must not depend on such a product.
  struct TCase {
    const char* what;
    uint8_t requestType;
    uint16_t value, index, length;
    DWORD error;
  } cases[] = {
      {"last word", 0xC0, 0xFFFF, 0x0F, 2, 0},
      {"a byte past the end", 0xC0, 0xFFFF, 0x0F, 3, ERROR_GEN_FAILURE},
      {"first word past the end", 0xC0, 0x0000, 0x10, 2, ERROR_GEN_FAILURE},
      {"word address doubling past 32 bits", 0xC0, 0x0000, 0x8000, 2, ERROR_GEN_FAILURE},
      {"highest word address", 0xC0, 0xFFFF, 0xFFFF, 2, ERROR_GEN_FAILURE},
      {"program the last word", 0x40, 0xFFFF, 0x0F, 2, 0},
      {"program across the end", 0x40, 0xFFFF, 0x0F, 4, ERROR_GEN_FAILURE},
      {"program past the end", 0x40, 0x0000, 0x10, 2, ERROR_GEN_FAILURE},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // OUT cases send zeros because the flash is all ones, so a stray write would show; IN cases
    // send nothing.
    TBytes zeros(c.requestType & 0x80 ? 0 : c.length, 0x00);
    EXPECT_EQ(c.error, client.Control(c.requestType, 0xB5, c.value, c.index, c.length, zeros).Code);
  }
  // Only the one write that fitted reached the flash.
  TBytes expected(kFlashBytes, 0xFF);
  expected[kFlashBytes - 2] = expected[kFlashBytes - 1] = 0x00;
  EXPECT_EQ(expected, FlashArea(simId, 0, kFlashBytes));
}

TEST_P(FlashTest, EraseSetsOneSectorBackToOnes) {
  uint32_t simId = AttachSim(0x807F, GetParam());
  TSimClient client(simId);
  // The zeros mark the first and last bytes of sectors 0 and 31 and the bytes just outside them,
  // so an erase that is off by one shows.
  for (uint32_t at : {0x00000u, 0x0FFFFu, 0x10000u, 0x1EFFFFu, 0x1F0000u, 0x1FFFFFu}) SetFlashArea(simId, at, {0x00});

  // The index is the sector number: 31 * 0x10000 = 0x1F0000.
  EXPECT_EQ(0u, client.Control(0x40, 0xFC, 0, 31, 0).Code);
  EXPECT_EQ((TBytes{0x00, 0xFF}), FlashArea(simId, 0x1EFFFF, 2));
  EXPECT_EQ(TBytes(0x10000, 0xFF), FlashArea(simId, 0x1F0000, 0x10000));
  EXPECT_EQ(0u, client.Control(0x40, 0xFC, 0, 0, 0).Code);
  EXPECT_EQ((TBytes{0xFF, 0x00}), FlashArea(simId, 0x0FFFF, 2));

  // After an erase, programming sets what it writes again.
  EXPECT_EQ(0u, client.Control(0x40, 0xB5, 0x8000, 0, 0, {0xA5}).Code);
  EXPECT_EQ(0u, client.Control(0x40, 0xFC, 0, 1, 0).Code);
  // Byte 0x10000 has been 0x00 since the set-up, and programming 0xA5 could not raise it. Only the
  // erase of sector 1 lets 0x5A be stored whole.
  EXPECT_EQ(0u, client.Control(0x40, 0xB5, 0x8000, 0, 0, {0x5A}).Code);
  EXPECT_EQ((TBytes{0x5A}), FlashArea(simId, 0x10000, 1));

  const TBytes before = FlashArea(simId, 0, kFlashBytes);
  // An erase must be an OUT request with an index below 32, a value of 0 and no data stage; each
  // case breaks one of these.
  struct TCase {
    const char* what;
    uint8_t requestType;
    uint16_t value, index;
    TBytes data;
  } refused[] = {
      {"sector 32", 0x40, 0, 32, {}},
      {"sector 0xFFFF", 0x40, 0, 0xFFFF, {}},
      {"a data stage", 0x40, 0, 3, {0}},
      {"a value", 0x40, 1, 3, {}},
      {"as an IN request", 0xC0, 0, 3, {}},
  };
  for (const TCase& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ERROR_GEN_FAILURE, client.Control(c.requestType, 0xFC, c.value, c.index, 0, c.data).Code);
  }
  EXPECT_EQ(before, FlashArea(simId, 0, kFlashBytes));
}

TEST_P(FlashTest, OnlyProductsWithFlashHaveIt) {
  struct TCase {
    uint32_t productId;
    bool bFlash;
  } cases[] = {{0x8060, true}, {0x8070, true}, {0x8068, false}, {0x8001, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.productId);
    uint32_t simId = AttachSim(c.productId, GetParam());
    TSimClient client(simId);
    // Holds the result expected of all three requests: success, or a stall on products without
    // flash.
    DWORD request = c.bFlash ? 0 : ERROR_GEN_FAILURE;
    EXPECT_EQ(request, client.Control(0xC0, 0xB5, 0, 0, 2).Code);
    EXPECT_EQ(request, client.Control(0x40, 0xB5, 0, 0, 0, {0x00}).Code);
    EXPECT_EQ(request, client.Control(0x40, 0xFC, 0, 0, 0).Code);
    uint8_t byte = 0;
    // The memory call reports a missing flash with a code of its own, unlike the stalled requests.
    EXPECT_EQ(c.bFlash ? 0u : ERROR_BAD_TOKEN_TYPE, TRAVIX_SimMemory(simId, TRAVIX_SIM_AREA_FLASH, 0, &byte, 1, 0));
  }
}

INSTANTIATE_TEST_SUITE_P(DriverPaths, FlashTest, testing::Values(TRAVIX_SIM_PATH_CYUSB, TRAVIX_SIM_PATH_WINUSB),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                           return info.param == TRAVIX_SIM_PATH_CYUSB ? "CyUsb" : "WinUsb";
                         });

// The area is how a test sets the flash: bytes land as given, not programmed.
class FlashAreaTest : public TSimHostTest {};

TEST_F(FlashAreaTest, StoresBytesAsGivenWithinTwoMiB) {
  uint32_t simId = AttachSim(0x8060, TRAVIX_SIM_PATH_WINUSB);
  SetFlashArea(simId, 0x1FFFFE, {0x00, 0x0F});
  // Programming would leave 0x00 in both bytes, since 0x00 & 0xA5 and 0x0F & 0xF0 are 0; the area
  // replaces them outright.
  SetFlashArea(simId, 0x1FFFFE, {0xA5, 0xF0});
  EXPECT_EQ((TBytes{0xA5, 0xF0}), FlashArea(simId, 0x1FFFFE, 2));
  uint8_t bytes[2] = {};
  // Two bytes from the last offset run one past the end, and kFlashBytes is itself the first
  // offset outside.
  EXPECT_EQ(ERROR_BAD_LENGTH, TRAVIX_SimMemory(simId, TRAVIX_SIM_AREA_FLASH, 0x1FFFFF, bytes, 2, 0));
  EXPECT_EQ(ERROR_BAD_LENGTH, TRAVIX_SimMemory(simId, TRAVIX_SIM_AREA_FLASH, kFlashBytes, bytes, 1, 1));
}

}  // namespace
}  // namespace travix::test
