// FIFO clearing, the stream status word, the streaming block size and the processor reset.
#include <vector>

#include "support/sim_fixture.h"

namespace travix::test {
namespace {

// Checks FIFO clearing, the stream status, the block size setting and the processor reset by
// comparing return codes with the transfers a simulated device logs. Ready puts a device into slot
// 0 with its capabilities already read, so the log holds just what the tested call sends. The
// status word doubles as a gauge of the simulated FIFO: it gives the number of bytes pushed and
// not yet read or cleared. Block size is the exception, being kept in the slot and never sent.
constexpr uint32_t kStreamPid = 0x8008;  // digital streaming and FIFO clearing
constexpr uint32_t kAdcPid = 0x8040;     // block-driven analog input and FIFO clearing
constexpr uint32_t kPlainDioPid = 0x8002;

class FifoResetTest : public TSimTest {
 protected:
  uint32_t Ready(uint32_t pid, uint32_t path) {
    uint32_t sim = 0;
    uint32_t slot = AttachAndFind(pid, path, &sim);
    EXPECT_EQ(0u, slot);
    uint32_t status = 0;
    // The result is ignored on purpose: a plain DIO product answers ERROR_BAD_TOKEN_TYPE here, and
    // its tests still need the capabilities read.
    TRAVIX_GetStreamStatus(0, &status);  // reads the capabilities
    TRAVIX_SimLogClear(sim);
    return sim;
  }
  static void PushFifo(uint32_t sim, uint32_t count) {
    std::vector<uint8_t> bytes(count, 0x5A);
    // The bytes go to endpoint 0x86, the one the clearing test drains. A failed assertion leaves
    // only this helper, not the calling test.
    ASSERT_EQ(0u, TRAVIX_SimBulkInPush(sim, 0x86, bytes.data(), count));
  }
};

using FifoResetPathTest = TOnEachPath<FifoResetTest>;

TEST_P(FifoResetPathTest, EachMethodSendsItsRequestAndEmptiesTheFifo) {
  // Each accepted method has a request of its own, for example 0 sends 0x35 and 1 sends 0x34. The
  // values 2, 4 and 87 lie next to accepted ones and must be refused.
  const struct {
    uint32_t method, result;
    uint8_t request;
  } cases[] = {
      {0, 0, 0x35}, {1, 0, 0x34}, {5, 0, 0x38}, {86, 0, 0x36},
      {2, ERROR_INVALID_PARAMETER, 0}, {4, ERROR_INVALID_PARAMETER, 0}, {87, ERROR_INVALID_PARAMETER, 0},
  };
  const uint32_t path = GetParam();
  uint32_t sim = Ready(kStreamPid, path);
  for (const auto& c : cases) {
    PushFifo(sim, 10);
    TRAVIX_SimLogClear(sim);
    ASSERT_EQ(c.result, TRAVIX_ClearFIFO(0, c.method)) << c.method;
    auto log = ReadSimLog(sim);
    if (c.result) {
      EXPECT_TRUE(log.empty()) << "method " << c.method << " sends nothing";
    } else {
      ASSERT_EQ(1u, log.size()) << c.method;
      EXPECT_EQ(0x40, log[0].Transfer.requestType);
      EXPECT_EQ(c.request, log[0].Transfer.request) << c.method;
      EXPECT_EQ(0, log[0].Transfer.value);
      EXPECT_EQ(0, log[0].Transfer.index);
      EXPECT_EQ(0, log[0].Transfer.length);
    }
    // The preset is neither 0 nor 10, so a status that was never written fails the comparison.
    uint32_t status = 0xFFFFFFFF;
    ASSERT_EQ(0u, TRAVIX_GetStreamStatus(0, &status));
    EXPECT_EQ(c.result ? 10u : 0u, status) << "method " << c.method;
    uint8_t scrap[64];
    uint32_t read = 0;
    // Without this read the 10 bytes left by refused method 2 would add to the next push, and
    // method 4 would see 20.
    KBX_GenericBulkIn(0, 0x86, scrap, sizeof scrap, &read);  // whatever a refused clear left
  }
}

TEST_P(FifoResetPathTest, StreamStatusIsOneLittleEndianWord) {
  const uint32_t path = GetParam();
  uint32_t sim = Ready(kAdcPid, path);
  // The four bytes of 0x00010203 all differ, so a wrong byte order shows: low byte first they are
  // 03 02 01 00, and read the other way round they would give 0x03020100.
  PushFifo(sim, 0x10203);
  uint32_t status = 0;
  ASSERT_EQ(0u, TRAVIX_GetStreamStatus(0, &status));
  EXPECT_EQ(0x10203u, status);
  auto log = ReadSimLog(sim);
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(0xC0, log[0].Transfer.requestType);
  EXPECT_EQ(0xB4, log[0].Transfer.request);
  EXPECT_EQ(4, log[0].Transfer.length);

  // Only 3 of the 4 bytes arrive. The call must fail and leave the caller's 7 alone instead of
  // building a value from part of a word.
  ASSERT_EQ(0u, TRAVIX_SimShortReply(sim, 0xC0, 0xB4, 3));
  status = 7;
  EXPECT_EQ(uint32_t(ERROR_INVALID_DATA), TRAVIX_GetStreamStatus(0, &status)) << "a word cut short is no status";
  EXPECT_EQ(7u, status);
  EXPECT_EQ(uint32_t(ERROR_NOACCESS), TRAVIX_GetStreamStatus(0, nullptr));
}

TEST_F(FifoResetTest, DevicesWithoutFifoClearingSendNothing) {
  uint32_t sim = Ready(kPlainDioPid, kCy);
  uint32_t status = 0;
  EXPECT_EQ(uint32_t(ERROR_BAD_TOKEN_TYPE), TRAVIX_ClearFIFO(0, 0));
  EXPECT_EQ(uint32_t(ERROR_BAD_TOKEN_TYPE), TRAVIX_ClearFIFO(0, 2)) << "the feature is checked before the method";
  EXPECT_EQ(uint32_t(ERROR_BAD_TOKEN_TYPE), TRAVIX_GetStreamStatus(0, &status));
  EXPECT_TRUE(ReadSimLog(sim).empty());
  EXPECT_EQ(uint32_t(ERROR_FILE_NOT_FOUND), TRAVIX_ClearFIFO(5, 0));
}

TEST_F(FifoResetTest, BlockSizeRoundsForEachStreamingFeature) {
  enum TFeatures { fDio, fAdc, fBoth };
  // Digital streaming rounds up to multiples of 256 and analog input to multiples of 512: 513
  // becomes 768 for the first and 1024 for the second. A device with both takes 1024. The largest
  // size accepted is 32505856; a refused size leaves the initial 31744 in place.
  const struct {
    TFeatures features;
    uint32_t size, result, stored;
  } cases[] = {
      {fDio, 1000, 0, 1024},
      {fAdc, 1000, 0, 1024},
      {fBoth, 1000, 0, 1024},
      {fBoth, 513, 0, 1024},
      {fDio, 513, 0, 768},
      {fAdc, 513, 0, 1024},
      {fDio, 1, 0, 256},
      {fDio, 32505856, 0, 32505856},
      {fAdc, 32505856, 0, 32505856},
      {fDio, 32505857, ERROR_INVALID_PARAMETER, 31744},
      {fAdc, 0, ERROR_INVALID_PARAMETER, 31744},
  };
  for (const auto& c : cases) {
    // Each case needs the initial block size and a device in slot 0 again, so the library is reset
    // first.
    ResetLibrary();
    uint32_t sim = Ready(c.features == fDio ? kStreamPid : kAdcPid, kCy);
    // The flag is set by hand on the analog product to get a slot with both streaming features.
    if (c.features == fBoth) Slot(0).bDIOStream = true;
    ASSERT_EQ(31744u, Slot(0).StreamingBlockSize);
    EXPECT_EQ(c.result, TRAVIX_SetStreamingBlockSize(0, c.size)) << c.size;
    EXPECT_EQ(c.stored, Slot(0).StreamingBlockSize) << c.features << " " << c.size;
    EXPECT_TRUE(ReadSimLog(sim).empty()) << "the device is not told";
  }
  ResetLibrary();
  Ready(kPlainDioPid, kCy);
  EXPECT_EQ(uint32_t(ERROR_BAD_TOKEN_TYPE), TRAVIX_SetStreamingBlockSize(0, 1024));
}

TEST_P(FifoResetPathTest, ResetHoldsThenReleasesTheProcessor) {
  const uint32_t path = GetParam();
  uint32_t sim = Ready(kPlainDioPid, path);
  ASSERT_EQ(0u, TRAVIX_ResetChip(0));
  auto log = ReadSimLog(sim);
  ASSERT_EQ(2u, log.size());
  // Both writes go to 0xE600 and differ only in their data byte: 1 holds the processor, 0 releases
  // it.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(0x40, log[i].Transfer.requestType);
    EXPECT_EQ(0xA0, log[i].Transfer.request);
    EXPECT_EQ(0xE600, log[i].Transfer.value);
    EXPECT_EQ(0, log[i].Transfer.index);
    EXPECT_EQ(std::vector<uint8_t>{uint8_t(i == 0 ? 1 : 0)}, log[i].Data);
  }
  // Starting from 9 shows that both values were really written.
  uint32_t held = 9, restarts = 9;
  ASSERT_EQ(0u, TRAVIX_SimCpuState(sim, &held, &restarts));
  EXPECT_EQ(0u, held);
  EXPECT_EQ(1u, restarts);
}

TEST_F(FifoResetTest, ResetStopsWhenTheHoldFails) {
  uint32_t sim = Ready(kPlainDioPid, kWin);
  // Only the first transfer fails. Its code 31 is returned, and it still appears in the log, hence
  // one entry and not none.
  ASSERT_EQ(0u, TRAVIX_SimFailNext(sim, 1, 31));
  EXPECT_EQ(31u, TRAVIX_ResetChip(0));
  EXPECT_EQ(1u, ReadSimLog(sim).size()) << "the release is not sent";
  TRAVIX_SimLogClear(sim);
  EXPECT_EQ(uint32_t(ERROR_FILE_NOT_FOUND), TRAVIX_ResetChip(3));
  // Slot 3 is merely empty, while 40 is no valid index, and the two give different errors.
  EXPECT_EQ(uint32_t(ERROR_INVALID_INDEX), TRAVIX_ResetChip(40));
  EXPECT_TRUE(ReadSimLog(sim).empty());
}

TRAVIX_ON_BOTH_PATHS(FifoResetPathTest);

}  // namespace
}  // namespace travix::test
