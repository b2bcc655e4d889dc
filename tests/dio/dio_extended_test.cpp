// The extended digital commands, the latch record, the debounced lines and the SPI port.
#include <limits>

#include "dio/dio_fixture.h"

namespace travix::test {
namespace {

// The extended commands tested here share request 0x3C and are told apart by the index, while the
// latch record, the debounced lines and the SPI registers have requests of their own. A test makes
// a call, looks at the logged request, and then reads back what the simulated device stored. Bytes
// a call must not touch are filled with 0xEE beforehand. For refused calls the log is checked too,
// since a bad argument must be caught before anything is sent.
class DioExtendedTest : public TDioTest {
 protected:
  // The 0x3C requests since the last clear.
  std::vector<TLoggedTransfer> Extended() const { return Requests(0x3C); }
  // Finding no request is recorded as a failure, and an empty transfer is returned so that the
  // caller does not read from an empty list.
  TLoggedTransfer LastExtended() const {
    auto sent = Extended();
    EXPECT_FALSE(sent.empty());
    return sent.empty() ? TLoggedTransfer{} : sent.back();
  }
};

TEST_P(DioExtendedTest, TickRateSendsTheDivisorsComplement) {
  Plug(0x8001);
  // The divisor is 12 MHz over the rate, rounded with ties to even and held within 0 to 65535; the
  // value sent is 65535 minus it. For 1000 that is 65535 - 12000 = 53535. A rate of 0 does not
  // fail but gets the largest divisor.
  const struct {
    double Rate;
    uint16_t Value;
  } cases[] = {
      {1000.0, 53535},        // divisor 12000
      {0.0, 0},               // divisor 65535
      {12'000'000.0, 65534},  // divisor 1
      {48'000'000.0, 65535},  // 0.25 rounds to 0
      {24'000'000.0, 65535},  // 0.5: ties to even, 0
      {8'000'000.0, 65533},   // 1.5: ties to even, 2
      {100.0, 0},             // 120000 is held at 65535
      {-5.0, 65535},          // a negative divisor is held at 0
  };
  for (const auto& c : cases) {
    // The call takes a pointer, so it gets a copy, and the check below can show that the rate is
    // left alone.
    double rate = c.Rate;
    ASSERT_EQ(0u, TRAVIX_SetGlobalTickRate(Dev, &rate)) << c.Rate;
    EXPECT_EQ(c.Rate, rate) << "not written back";
    ExpectSetup(LastExtended(), 0x40, c.Value, 0x8001, 0);
    // The device holds the value low byte first: 53535 is 0xD11F, stored as 1F D1.
    EXPECT_EQ(TBytes({uint8_t(c.Value), uint8_t(c.Value >> 8)}), Item(TRAVIX_SIM_DIO_TICK_VALUE));
  }
  // NaN compares false with everything, so limiting the range cannot catch it and it has to be
  // refused separately.
  double nan = std::numeric_limits<double>::quiet_NaN();
  ClearLog();
  EXPECT_EQ(ERROR_INVALID_PARAMETER, TRAVIX_SetGlobalTickRate(Dev, &nan));
  EXPECT_EQ(ERROR_NOACCESS, TRAVIX_SetGlobalTickRate(Dev, nullptr));
  EXPECT_TRUE(Extended().empty());
}

// The device receives the whole block; its entry count says how much of the table is meant.
TEST_P(DioExtendedTest, AutomapTable) {
  Plug(0x8001);
  uint8_t table[64];
  // No entry is zero, so leftover table bytes can be told apart from the zero fill.
  for (int i = 0; i < 64; ++i) table[i] = uint8_t(i + 1);
  // Entries are two bytes wide, so an odd byte count is cut to whole entries: 7 becomes 6 and the
  // seventh byte is not sent.
  uint32_t count = 7;
  ASSERT_EQ(0u, DIO_Automap_SetTable(Dev, table, &count));
  EXPECT_EQ(6u, count) << "an odd count is made even and written back";
  TLoggedTransfer sent = LastExtended();
  EXPECT_EQ(0x81, sent.Transfer.index);
  // The block has a fixed size: 64 table bytes and then the number of entries, here 6 / 2 = 3.
  ASSERT_EQ(65u, sent.Data.size());
  EXPECT_EQ(TBytes({1, 2, 3, 4, 5, 6, 0, 0}), TBytes(sent.Data.begin(), sent.Data.begin() + 8));
  EXPECT_EQ(TBytes(58, 0), TBytes(sent.Data.begin() + 6, sent.Data.begin() + 64)) << "zero fill";
  EXPECT_EQ(3, sent.Data[64]);
  EXPECT_EQ(TBytes({1, 2, 3, 4, 5, 6}), Item(TRAVIX_SIM_DIO_AUTOMAP_TABLE));

  // The entry goes out low byte first and is appended after the six bytes already in the table.
  uint16_t entry = 0xA1B2;
  ASSERT_EQ(0u, DIO_Automap_AddEntry(Dev, &entry));
  EXPECT_EQ(TBytes({0xB2, 0xA1}), LastExtended().Data);
  EXPECT_EQ(0x84, LastExtended().Transfer.index);
  EXPECT_EQ(TBytes({1, 2, 3, 4, 5, 6, 0xB2, 0xA1}), Item(TRAVIX_SIM_DIO_AUTOMAP_TABLE));
  uint8_t divisor = 9;
  ASSERT_EQ(0u, DIO_Automap_SetTickDivisor(Dev, &divisor));
  EXPECT_EQ(0x83, LastExtended().Transfer.index);
  EXPECT_EQ(TBytes({9}), Item(TRAVIX_SIM_DIO_AUTOMAP_DIVISOR));
  ASSERT_EQ(0u, DIO_Automap_ClearTable(Dev));
  EXPECT_EQ(0x82, LastExtended().Transfer.index);
  EXPECT_EQ(0, LastExtended().Transfer.length);
  EXPECT_TRUE(Item(TRAVIX_SIM_DIO_AUTOMAP_TABLE).empty());

  // The largest table: no zero fill, and the last byte counts 32 entries.
  count = 64;
  ASSERT_EQ(0u, DIO_Automap_SetTable(Dev, table, &count));
  sent = LastExtended();
  EXPECT_EQ(TBytes(table, table + 64), TBytes(sent.Data.begin(), sent.Data.begin() + 64));
  EXPECT_EQ(32, sent.Data[64]);
  ClearLog();
  // Cutting 65 to an even number would give an acceptable 64, so this refusal shows that the
  // length is checked before it is rounded.
  count = 65;
  EXPECT_EQ(ERROR_BAD_LENGTH, DIO_Automap_SetTable(Dev, table, &count));
  EXPECT_EQ(65u, count) << "a refused count is left as it was";
  // A valid count again, so that the null pointers are what gets refused.
  count = 4;
  EXPECT_EQ(ERROR_NOACCESS, DIO_Automap_SetTable(Dev, nullptr, &count));
  EXPECT_EQ(ERROR_NOACCESS, DIO_Automap_SetTable(Dev, table, nullptr));
  EXPECT_EQ(ERROR_NOACCESS, DIO_Automap_AddEntry(Dev, nullptr));
  EXPECT_EQ(ERROR_NOACCESS, DIO_Automap_SetTickDivisor(Dev, nullptr));
  EXPECT_TRUE(Extended().empty());
}

TEST_P(DioExtendedTest, PwmBlockKeepsEveryByte) {
  Plug(0x8001);
  uint8_t header = 0x5C, pwm[16];
  for (int i = 0; i < 16; ++i) pwm[i] = uint8_t(0xA0 + i);
  // The byte count is cut to whole two-byte entries as for the automap table, so 5 becomes 4; a
  // count of 0 is accepted and sends an empty table.
  const struct {
    uint32_t Count, Sent;
  } cases[] = {{16, 16}, {5, 4}, {0, 0}};
  for (const auto& c : cases) {
    uint32_t count = c.Count;
    ASSERT_EQ(0u, DIO_PWM_SetAll(Dev, &header, pwm, &count)) << c.Count;
    EXPECT_EQ(c.Sent, count);
    TLoggedTransfer sent = LastExtended();
    EXPECT_EQ(0x71, sent.Transfer.index);
    // One header byte, sixteen PWM bytes and the entry count. For a count of 5 the block holds the
    // header, four PWM bytes, twelve zeros and a 2.
    TBytes block(18, 0);
    block[0] = header;
    std::copy(pwm, pwm + c.Sent, block.begin() + 1);
    block[17] = uint8_t(c.Sent / 2);
    EXPECT_EQ(block, sent.Data) << c.Count << ": the last PWM byte and the entry count go out too";
    EXPECT_EQ(block, Item(TRAVIX_SIM_DIO_PWM_BLOCK));
  }
  ClearLog();
  // One byte over the limit. It must not be cut to 16 and accepted.
  uint32_t count = 17;
  EXPECT_EQ(ERROR_BAD_LENGTH, DIO_PWM_SetAll(Dev, &header, pwm, &count));
  EXPECT_EQ(ERROR_NOACCESS, DIO_PWM_SetAll(Dev, nullptr, pwm, &count));
  EXPECT_TRUE(Extended().empty());
}

TEST_P(DioExtendedTest, LatchDivisorAndDebounceConfiguration) {
  Plug(0x8001);
  uint8_t divisor = 0x42;
  ASSERT_EQ(0u, DIO_Latch_SetDivisor(Dev, &divisor));
  EXPECT_EQ(0x63, LastExtended().Transfer.index);
  EXPECT_EQ(TBytes({0x42}), LastExtended().Data);
  EXPECT_EQ(TBytes({0x42}), Item(TRAVIX_SIM_DIO_LATCH_DIVISOR));
  TBytes config(1024);
  for (size_t i = 0; i < config.size(); ++i) config[i] = uint8_t(i * 7);
  // The largest size and an odd one. Unlike the automap and PWM counts, this one is not made even,
  // and just the given bytes are sent, with no fill.
  for (uint32_t size : {1024u, 3u}) {
    uint32_t count = size;
    ASSERT_EQ(0u, DIO_Deb_SetConfig(Dev, config.data(), &count));
    EXPECT_EQ(size, count) << "not changed";
    EXPECT_EQ(0x51, LastExtended().Transfer.index);
    EXPECT_EQ(TBytes(config.begin(), config.begin() + size), LastExtended().Data);
    EXPECT_EQ(TBytes(config.begin(), config.begin() + size), Item(TRAVIX_SIM_DIO_DEBOUNCE_CONFIG));
  }
  ClearLog();
  // The buffer has 1024 bytes, so this size must be refused before the data is read.
  uint32_t count = 1025;
  EXPECT_EQ(ERROR_BAD_LENGTH, DIO_Deb_SetConfig(Dev, config.data(), &count));
  count = 2;
  EXPECT_EQ(ERROR_NOACCESS, DIO_Deb_SetConfig(Dev, nullptr, &count));
  EXPECT_EQ(ERROR_NOACCESS, DIO_Latch_SetDivisor(Dev, nullptr));
  EXPECT_TRUE(Extended().empty());
}

// Without the extended commands every call of the group answers 50 before looking at its
// arguments, and only the firmware check reaches the device.
TEST_P(DioExtendedTest, FirmwareCheckComesBeforeArguments) {
  Plug(0x8001);
  DenyExtendedCommands();
  // Together with the null pointers this count makes the arguments invalid, so the common answer
  // can come only from a check made before them.
  uint32_t tooMany = 5000;
  uint32_t results[] = {
      TRAVIX_SetGlobalTickRate(Dev, nullptr),
      DIO_Automap_SetTable(Dev, nullptr, &tooMany),
      DIO_Automap_ClearTable(Dev),
      DIO_Automap_SetTickDivisor(Dev, nullptr),
      DIO_Automap_AddEntry(Dev, nullptr),
      DIO_PWM_SetAll(Dev, nullptr, nullptr, &tooMany),
      DIO_Latch_SetDivisor(Dev, nullptr),
      DIO_Deb_SetConfig(Dev, nullptr, &tooMany),
      DIO_Latch_Reset(Dev),
      DIO_Latch_Read(Dev, nullptr, nullptr, nullptr, nullptr),
      DIO_Deb_ReadAll(Dev, nullptr),
  };
  for (size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(ERROR_NOT_SUPPORTED, results[i]) << "call " << i;
  // The log may contain requests of the firmware check, but none of the commands themselves.
  for (const TLoggedTransfer& entry : ReadSimLog(Sim)) EXPECT_EQ(0xA3, entry.Transfer.request);
  EXPECT_EQ(5000u, tooMany);
}

TEST_P(DioExtendedTest, LatchRecordGoesToTheArraysInItsOrder) {
  Plug(0x8005);  // 3 ports: a record of 9 bytes
  TBytes record = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  uint32_t size = 9;
  // The last argument of 1 stores the record in the simulated device, so the following read has
  // known bytes to return.
  ASSERT_EQ(0u, TRAVIX_SimDioExtended(Sim, TRAVIX_SIM_DIO_LATCH_RECORD, record.data(), &size, 1));
  // Each array is one byte longer than the number of ports; the fourth byte shows a copy that runs
  // too far.
  uint8_t a[4] = {0xEE, 0xEE, 0xEE, 0xEE}, b[4] = {0xEE, 0xEE, 0xEE, 0xEE}, c[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  // The count is larger than the three ports, so it must not decide how much is copied.
  uint32_t count = 100;
  ASSERT_EQ(0u, DIO_Latch_Read(Dev, a, b, c, &count));
  EXPECT_EQ(3u, count);
  EXPECT_EQ(TBytes({4, 5, 6, 0xEE}), TBytes(a, a + 4)) << "the record's second array";
  EXPECT_EQ(TBytes({7, 8, 9, 0xEE}), TBytes(b, b + 4)) << "its third";
  EXPECT_EQ(TBytes({1, 2, 3, 0xEE}), TBytes(c, c + 4)) << "its first";
  auto reads = Requests(0x14);
  ASSERT_EQ(1u, reads.size());
  ExpectSetup(reads[0], 0xC0, 0, 0, 9);

  record = {11, 12, 13, 14, 15, 16, 17, 18, 19};
  ASSERT_EQ(0u, TRAVIX_SimDioExtended(Sim, TRAVIX_SIM_DIO_LATCH_RECORD, record.data(), &size, 1));
  // Now the count is smaller than the number of ports and limits the copy. The third byte of each
  // array keeps its value from the first read, such as the 6 in the first array.
  count = 2;
  ASSERT_EQ(0u, DIO_Latch_Read(Dev, a, b, c, &count));
  EXPECT_EQ(3u, count) << "set to the number of ports, not the bytes copied";
  EXPECT_EQ(TBytes({14, 15, 6, 0xEE}), TBytes(a, a + 4)) << "two bytes copied";
  EXPECT_EQ(TBytes({17, 18, 9, 0xEE}), TBytes(b, b + 4));
  EXPECT_EQ(TBytes({11, 12, 3, 0xEE}), TBytes(c, c + 4));

  // The record is filled again so that the zeros found after the reset are the work of the reset.
  ASSERT_EQ(0u, TRAVIX_SimDioExtended(Sim, TRAVIX_SIM_DIO_LATCH_RECORD, record.data(), &size, 1));
  ASSERT_EQ(0u, DIO_Latch_Reset(Dev));
  EXPECT_EQ(TBytes(9, 0), Item(TRAVIX_SIM_DIO_LATCH_RECORD)) << "the reset read re-armed the latches";
  // The reset is itself a read of the full nine-byte record whose contents are not handed to the
  // caller.
  EXPECT_EQ(9, Requests(0x14).back().Transfer.length);
}

TEST_P(DioExtendedTest, LatchReadFailures) {
  Plug(0x8005);
  uint8_t a[3] = {0xEE, 0xEE, 0xEE}, b[3], c[3];
  uint32_t count = 3;
  // Eight of the nine bytes arrive. A partial record cannot be split into its three arrays, so the
  // call fails as a whole and the count stays as it was.
  TRAVIX_SimShortReply(Sim, 0xC0, 0x14, 8);
  EXPECT_EQ(ERROR_INVALID_DATA, DIO_Latch_Read(Dev, a, b, c, &count));
  EXPECT_EQ(3u, count);
  EXPECT_EQ(0xEE, a[0]) << "nothing copied from a short record";
  // The short reply is replaced first, so that the 31 below comes from the failed transfer and not
  // from a short record.
  TRAVIX_SimShortReply(Sim, 0xC0, 0x14, 0xFFFFFFFF);
  TRAVIX_SimFailNext(Sim, 1, 31);
  EXPECT_EQ(31u, DIO_Latch_Read(Dev, a, b, c, &count));
  ClearLog();
  EXPECT_EQ(ERROR_NOACCESS, DIO_Latch_Read(Dev, a, nullptr, c, &count));
  EXPECT_EQ(ERROR_NOACCESS, DIO_Latch_Read(Dev, a, b, c, nullptr));
  EXPECT_EQ(0u, Received());
}

TEST_P(DioExtendedTest, DebouncedLines) {
  Plug(0x8001);
  SetInputs({0x01, 0x02, 0x03, 0x04});
  // The product has four ports; the fifth byte guards the end of the copy.
  uint8_t lines[5] = {0, 0, 0, 0, 0xEE};
  ASSERT_EQ(0u, DIO_Deb_ReadAll(Dev, lines));
  EXPECT_EQ(TBytes({1, 2, 3, 4, 0xEE}), TBytes(lines, lines + 5));
  auto reads = Requests(0x15);
  ASSERT_EQ(1u, reads.size());
  EXPECT_EQ(4, reads[0].Transfer.length);
  // In contrast to the latch record, a short reply is a success here. Two new bytes are stored,
  // and the 3 and 4 from the earlier read remain.
  TRAVIX_SimShortReply(Sim, 0xC0, 0x15, 2);
  SetInputs({0x0A, 0x0B, 0x0C, 0x0D});
  ASSERT_EQ(0u, DIO_Deb_ReadAll(Dev, lines));
  EXPECT_EQ(TBytes({0x0A, 0x0B, 3, 4, 0xEE}), TBytes(lines, lines + 5)) << "only the bytes received are copied";
  EXPECT_EQ(ERROR_NOACCESS, DIO_Deb_ReadAll(Dev, nullptr));
}

TEST_P(DioExtendedTest, SpiRegisters) {
  Plug(0x8008);
  ASSERT_EQ(0u, DIO_SPI_Write(Dev, 0x12, 0x34, 0x56));
  auto writes = Requests(0xC0);
  ASSERT_EQ(1u, writes.size());
  // The first two arguments form the index, high byte first, so 0x12 and 0x34 give 0x1234. The
  // byte to write travels in the value, and there is no data stage.
  ExpectSetup(writes[0], 0x40, 0x56, 0x1234, 0);
  uint8_t value = 0;
  ASSERT_EQ(0u, TRAVIX_SimDioSpi(Sim, 0x1234, &value, 0));
  EXPECT_EQ(0x56, value);
  value = 0x9C;
  // The byte is placed in the simulated register directly, so the read is tested without depending
  // on the write call.
  ASSERT_EQ(0u, TRAVIX_SimDioSpi(Sim, 0x0201, &value, 1));
  value = 0;
  ASSERT_EQ(0u, DIO_SPI_Read(Dev, 0x02, 0x01, &value));
  EXPECT_EQ(0x9C, value);
  auto reads = Requests(0xC1);
  ASSERT_EQ(1u, reads.size());
  ExpectSetup(reads[0], 0xC0, 0, 0x0201, 1);
  // The variable still holds 0x9C from the good read, which is how the check below sees that a
  // failed read stores nothing.
  TRAVIX_SimFailNext(Sim, 1, 31);
  EXPECT_EQ(31u, DIO_SPI_Read(Dev, 0x02, 0x01, &value));
  EXPECT_EQ(0x9C, value) << "stored only on success";
  DenyExtendedCommands();
  EXPECT_EQ(0u, DIO_SPI_Write(Dev, 1, 2, 3)) << "no firmware check for SPI";
  // A null pointer gives ERROR_INVALID_PARAMETER here, where the extended commands answer
  // ERROR_NOACCESS.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, DIO_SPI_Read(Dev, 1, 2, nullptr));
  ResetLibrary();
  Plug(0x8180);  // a stream without the SPI port
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, DIO_SPI_Write(Dev, 1, 2, 3));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, DIO_SPI_Read(Dev, 1, 2, &value));
  // The product check refuses both calls before a request is sent.
  EXPECT_EQ(0u, Received());
}

DIO_ON_BOTH_PATHS(DioExtendedTest);

}  // namespace
}  // namespace travix::test
