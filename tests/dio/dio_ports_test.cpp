// Writes through the output image, line reads, bounds and the word space.
#include "dio/dio_fixture.h"

namespace travix::test {
namespace {

// Checks the port and line calls by what reaches the simulated device: a test makes library calls,
// then compares the logged requests or the device's output area with exact bytes. The library
// keeps one output image per device, and each write changes its part of the image and sends the
// whole of it. Expected bytes therefore build up from call to call, and the order of calls within
// a test matters. Reads, bounds, refusals and the separate 16-bit word space follow the same
// pattern.
class DioPortsTest : public TDioTest {
 protected:
  // The data stage of the last output write (0x10).
  TBytes LastWrite() const {
    auto writes = Requests(0x10);
    // This check does not stop the helper, so the next line still has to guard back() against an
    // empty list.
    EXPECT_FALSE(writes.empty());
    return writes.empty() ? TBytes{} : writes.back().Data;
  }
};

TEST_P(DioPortsTest, EveryWriteSendsTheWholeImage) {
  Plug(0x8001);  // 4 ports
  ASSERT_EQ(0u, DIO_Write1(Dev, 5, 1));
  EXPECT_EQ(TBytes({0x20, 0, 0, 0}), LastWrite()) << "a fresh image is all zeros";
  ASSERT_EQ(0u, DIO_Write1(Dev, 31, 2)) << "any non-zero value sets the line";
  EXPECT_EQ(TBytes({0x20, 0, 0, 0x80}), LastWrite());
  ASSERT_EQ(0u, DIO_Write8(Dev, 2, 0x5A));
  EXPECT_EQ(TBytes({0x20, 0, 0x5A, 0x80}), LastWrite());
  ASSERT_EQ(0u, DIO_Write1(Dev, 5, 0));
  EXPECT_EQ(TBytes({0x00, 0, 0x5A, 0x80}), LastWrite());
  uint8_t all[4] = {1, 2, 3, 4};
  ASSERT_EQ(0u, DIO_WriteAll(Dev, all));
  EXPECT_EQ(TBytes({1, 2, 3, 4}), LastWrite());
  ASSERT_EQ(0u, DIO_Write1(Dev, 8, 1));
  EXPECT_EQ(TBytes({1, 3, 3, 4}), LastWrite()) << "later writes build on WriteAll's bytes";
  EXPECT_EQ(TBytes({1, 3, 3, 4}), Area(TRAVIX_SIM_AREA_DIO_OUT, 4)) << "the device drives what the image says";
  for (const auto& write : Requests(0x10)) ExpectSetup(write, 0x40, 0, 0, 4);
}

TEST_P(DioPortsTest, AFailedWriteKeepsTheNewImage) {
  Plug(0x8001);
  TRAVIX_SimFailNext(Sim, 1, 31);
  EXPECT_EQ(31u, DIO_Write8(Dev, 1, 0x77));
  ASSERT_EQ(0u, DIO_Write1(Dev, 0, 1));
  // 0x77 comes from the failed write: the image is updated before the transfer and not rolled
  // back, so the next write delivers it.
  EXPECT_EQ(TBytes({0x01, 0x77, 0, 0}), LastWrite());
}

TEST_P(DioPortsTest, PortAndLineBounds) {
  Plug(0x8005);  // 3 ports, 24 lines
  uint8_t byte = 0xEE;
  struct {
    const char* What;
    uint32_t Code;
    uint32_t Result;
  } cases[] = {
      {"Write8 last port", 0, DIO_Write8(Dev, 2, 1)},
      {"Write8 past the end", ERROR_INVALID_ADDRESS, DIO_Write8(Dev, 3, 1)},
      {"Write1 last line", 0, DIO_Write1(Dev, 23, 1)},
      {"Write1 past the end", ERROR_INVALID_ADDRESS, DIO_Write1(Dev, 24, 1)},
      {"Write1 far past", ERROR_INVALID_ADDRESS, DIO_Write1(Dev, 0xFFFFFFFF, 1)},
      {"Read8 last port", 0, DIO_Read8(Dev, 2, &byte)},
      {"Read8 past the end", ERROR_INVALID_ADDRESS, DIO_Read8(Dev, 3, &byte)},
      {"Read1 last line", 0, DIO_Read1(Dev, 23, &byte)},
      {"Read1 past the end", ERROR_INVALID_ADDRESS, DIO_Read1(Dev, 24, &byte)},
  };
  // The calls already ran, in table order, while the array was initialised; this loop only
  // compares their results.
  for (const auto& c : cases) EXPECT_EQ(c.Code, c.Result) << c.What;
  // The four accepted calls, two writes and two reads, account for the four transfers.
  EXPECT_EQ(4u, Received()) << "a refused port or line sends nothing";
  EXPECT_EQ(TBytes({0, 0, 0x81}), LastWrite()) << "line 23 is bit 7 of the last port";
}

TEST_P(DioPortsTest, ReadsShowDrivenOutputsAndOutsideLevels) {
  Plug(0x8001);
  SetInputs({0x11, 0x22, 0x33, 0x44});
  // One direction bit per port: 0x05 has bits 0 and 2 set. The data gives ports 1 and 3 values
  // too, but these must not show up in the reads.
  uint8_t direction = 0x05, data[4] = {0xA0, 0xB0, 0xC0, 0xD0};
  ASSERT_EQ(0u, DIO_Configure(Dev, 0, &direction, data)) << "ports 0 and 2 drive";
  uint8_t ports[4] = {};
  ASSERT_EQ(0u, DIO_ReadAll(Dev, ports));
  EXPECT_EQ(TBytes({0xA0, 0x22, 0xC0, 0x44}), TBytes(ports, ports + 4));
  uint8_t byte = 0;
  ASSERT_EQ(0u, DIO_Read8(Dev, 3, &byte));
  EXPECT_EQ(0x44, byte);
  ASSERT_EQ(0u, DIO_Read1(Dev, 21, &byte));
  EXPECT_EQ(0u, byte) << "bit 5 of 0xC0";
  ASSERT_EQ(0u, DIO_Read1(Dev, 22, &byte));
  EXPECT_EQ(1u, byte) << "bit 6 of 0xC0";
  for (const auto& read : Requests(0x11)) {
    EXPECT_EQ(0xC0, read.Transfer.requestType);
    EXPECT_EQ(4, read.Transfer.length) << "every read asks for all ports";
  }
  // Same direction and data, but with the second argument set to 1, so ports 0 and 2 now read the
  // outside 0x11 and 0x33.
  ASSERT_EQ(0u, DIO_Configure(Dev, 1, &direction, data));
  ASSERT_EQ(0u, DIO_ReadAll(Dev, ports));
  EXPECT_EQ(TBytes({0x11, 0x22, 0x33, 0x44}), TBytes(ports, ports + 4)) << "tristated outputs float";
}

TEST_P(DioPortsTest, FailedReadsLeaveTheOutputAlone) {
  Plug(0x8001);
  SetInputs({0xFF, 0xFF, 0xFF, 0xFF});
  uint8_t byte = 0x5A;
  // Two failures are queued, one for each read below; both share one buffer, so a single check of
  // 0x5A covers both.
  TRAVIX_SimFailNext(Sim, 2, 31);
  EXPECT_EQ(31u, DIO_Read8(Dev, 0, &byte));
  EXPECT_EQ(31u, DIO_Read1(Dev, 0, &byte));
  EXPECT_EQ(0x5A, byte);
  uint16_t word = 0x1234;
  TRAVIX_SimFailNext(Sim, 1, 31);
  EXPECT_EQ(31u, TRAVIX_OfflineRead1(Dev, 7, &word));
  EXPECT_EQ(0x1234, word);
}

TEST_P(DioPortsTest, NullPointersAreBadArguments) {
  Plug(0x8001);
  EXPECT_EQ(ERROR_INVALID_PARAMETER, DIO_WriteAll(Dev, nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, DIO_ReadAll(Dev, nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, DIO_Read8(Dev, 0, nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, DIO_Read1(Dev, 0, nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, TRAVIX_OfflineRead1(Dev, 0, nullptr));
  EXPECT_EQ(0u, Received());
}

TEST_P(DioPortsTest, DevicesWithoutPortsRefuseEveryPortCall) {
  Plug(0x8020);  // counters only
  uint8_t bytes[4] = {};
  // The last entry passes a null pointer as well, yet expects the same code: the capability check
  // comes before the pointer check.
  uint32_t results[] = {DIO_WriteAll(Dev, bytes),        DIO_Write8(Dev, 0, 1),    DIO_Write1(Dev, 0, 1),
                        DIO_ReadAll(Dev, bytes),         DIO_Read8(Dev, 0, bytes), DIO_Read1(Dev, 0, bytes),
                        DIO_Configure(Dev, 0, bytes, bytes), DIO_WriteAll(Dev, nullptr)};
  for (uint32_t result : results) EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, result);
  EXPECT_EQ(0u, Received());
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, DIO_Write8(5, 0, 1)) << "the index is checked first";
}

TEST_P(DioPortsTest, WordSpaceSplitsTheAddress) {
  Plug(0x8020);  // no port capability is needed
  // The low half of the address (2) travels in the setup value and the high half (1) in the index;
  // the word itself goes low byte first, FF 01.
  ASSERT_EQ(0u, TRAVIX_OfflineWrite1(Dev, 0x00010002, 0x01FF));
  auto writes = Requests(0x50);
  ASSERT_EQ(1u, writes.size());
  ExpectSetup(writes[0], 0x40, 2, 1, 2);
  EXPECT_EQ(TBytes({0xFF, 0x01}), writes[0].Data);
  uint16_t word = 0;
  ASSERT_EQ(0u, TRAVIX_SimDioWord(Sim, 0x00010002, &word, 0));
  EXPECT_EQ(0x01FF, word);
  word = 0xBEEF;
  ASSERT_EQ(0u, TRAVIX_SimDioWord(Sim, 0xFFFF0000, &word, 1));
  // Cleared so that 0xBEEF can only have come from the read.
  word = 0;
  ASSERT_EQ(0u, TRAVIX_OfflineRead1(Dev, 0xFFFF0000, &word));
  EXPECT_EQ(0xBEEF, word);
  // Reads and writes of the word space share request 0x50 and differ in the request type, so the
  // earlier write is entry 0 and the read is entry 1.
  auto reads = Requests(0x50);
  ASSERT_EQ(2u, reads.size());
  ExpectSetup(reads[1], 0xC0, 0, 0xFFFF, 2);
}

// A slot refilled by another device starts from a zero image and a closed stream.
TEST_P(DioPortsTest, ARefilledSlotStartsFresh) {
  Plug(0x800C);
  // Leaves a non-zero port 1 and an open stream behind, so that anything carried over to the next
  // device would show.
  ASSERT_EQ(0u, DIO_Write8(Dev, 1, 0xFF));
  ASSERT_EQ(0u, DIO_StreamOpen(Dev, 0));
  ASSERT_EQ(0u, TRAVIX_CloseDevice(Dev));
  TRAVIX_SimDetach(Sim);
  uint32_t first = Dev;
  Plug(0x800C);
  // The rest proves something only if the new device really took the old one's slot.
  ASSERT_EQ(first, Dev);
  ASSERT_EQ(0u, DIO_Write1(Dev, 0, 1));
  EXPECT_EQ(TBytes({0x01, 0, 0, 0}), LastWrite());
  EXPECT_EQ(0u, DIO_StreamOpen(Dev, 0)) << "the old device's stream is not open on the new one";
}

DIO_ON_BOTH_PATHS(DioPortsTest);

}  // namespace
}  // namespace travix::test
