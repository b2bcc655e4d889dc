// The capability table, the descriptor read behind it, and the firmware check.
#include "core/capabilities.h"
#include "core/device_table.h"
#include "support/sim_fixture.h"

namespace travix::test {
namespace {


// The fields a row of the table sets, as one comparable value.
struct TCaps {
  // CapsOf and the rows of the table fill this by position, so all three must keep one order.
  // Neighbours of the same type can change places without a compile error.
  uint32_t DIOBytes, DIOConfigBits, Tristates, Counters;
  double RootClock;
  uint32_t ImmDACs, ImmADCs, ADCMUXChannels, ConfigBytes, RangeShift, FlashSectors, WDGBytes;
  bool bGetName, bADCBulk, bDACBoardRange, bDACChannelCal, bDIOStream, bClearFIFO, bDACDIOStream;
  // Compares member by member, so a new field is checked as soon as it is added here and filled in
  // CapsOf.
  bool operator==(const TCaps&) const = default;
};

// Takes the values out of the slot in the order TCaps declares them.
TCaps CapsOf(const TDeviceData& s) {
  return {s.DIOBytes, s.DIOConfigBits, s.Tristates, s.Counters, s.RootClock, s.ImmDACs, s.ImmADCs,
          s.ADCMUXChannels, s.ConfigBytes, s.RangeShift, uint32_t(s.FlashSectors), s.WDGBytes, s.bGetName,
          s.bADCBulk, s.bDACBoardRange, s.bDACChannelCal, s.bDIOStream, s.bClearFIFO, s.bDACDIOStream};
}

// GoogleTest finds this through the namespace of TCaps and prints a failed comparison with it
// instead of raw bytes. The labels follow the column heads of the table below.
void PrintTo(const TCaps& c, std::ostream* os) {
  *os << "DIO " << c.DIOBytes << "/" << c.DIOConfigBits << " tri " << c.Tristates << " ctr " << c.Counters << " clk "
      << c.RootClock << " DACs " << c.ImmDACs << " ADCs " << c.ImmADCs << " mux " << c.ADCMUXChannels << " cfg "
      << c.ConfigBytes << " shift " << c.RangeShift << " flash " << c.FlashSectors << " wdg " << c.WDGBytes
      << " name " << c.bGetName << " bulk " << c.bADCBulk << " range " << c.bDACBoardRange << " cal "
      << c.bDACChannelCal << " stream " << c.bDIOStream << " fifo " << c.bClearFIFO << " dacdio " << c.bDACDIOStream;
}

class CapabilitiesTest : public TSimTest {};

using CapabilitiesPathTest = TOnEachPath<CapabilitiesTest>;

// Attaches each product, has its capabilities filled and compares the slot with the row. The last
// two products expect zeros throughout, yet PrepareDevice must still succeed for them. Neither
// bDACStream nor bDIODebounce is a column, so changes to those do not show here.
TEST_F(CapabilitiesTest, TableRowsAndComputedFields) {
  const struct {
    uint32_t pid;
    TCaps caps;
  } rows[] = {
      // DIO  cfg tri ctr clock      DACs ADCs mux cfgB shift flash wdg name bulk range cal  strm fifo dacdio
      {0x8004, {4, 32, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, true, false, false, false, false, false, false}},
      {0x8002, {6, 6, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, true, false, false, false, false, false, false}},
      {0x8001, {4, 4, 1, 3, 3e6, 0, 0, 0, 0, 0, 0, 0, true, false, false, false, false, false, false}},
      {0x8006, {3, 4, 1, 2, 1e7, 0, 0, 0, 0, 0, 0, 0, true, false, false, false, false, false, false}},
      {0x800D, {4, 4, 2, 0, 0, 1, 0, 0, 0, 0, 0, 0, true, false, false, false, true, true, true}},
      {0x8019, {4, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, true, false, false, false, false, false, false}},
      {0x8037, {2, 2, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, true, false, false, false, false, false, false}},
      {0x8044, {2, 2, 1, 1, 1e7, 0, 0, 16, 20, 0, 0, 0, true, true, false, false, false, true, false}},
      {0x8146, {2, 2, 1, 1, 1e7, 2, 0, 64, 21, 2, 0, 0, true, true, true, false, false, true, false}},
      {0x8059, {2, 2, 1, 1, 1e7, 0, 0, 128, 21, 3, 0, 0, true, true, false, false, false, true, false}},
      {0x805F, {2, 2, 1, 1, 1e7, 0, 0, 160, 21, 3, 0, 0, true, true, false, false, false, true, false}},
      {0x814A, {2, 2, 1, 1, 1e7, 2, 0, 32, 21, 3, 0, 0, true, true, true, false, false, true, false}},
      {0x8075, {2, 2, 1, 0, 0, 8, 0, 0, 0, 0, 32, 0, true, false, true, true, false, false, false}},
      {0x8060, {2, 2, 1, 0, 0, 16, 2, 0, 0, 0, 32, 0, true, false, true, true, false, false, false}},
      {0x8072, {2, 2, 1, 0, 0, 12, 2, 0, 0, 0, 32, 0, true, false, true, true, false, false, false}},
      {0x8068, {2, 2, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, true, false, false, false, true, true, true}},
      {0x4002, {0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, true, false, false, false, false, false, false}},
      {0x8007, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, false, false, false, false, false, false}},
      {0x1234, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, false, false, false, false, false, false}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << "product 0x" << row.pid);
    ResetLibrary();
    uint32_t slot = AttachAndFind(row.pid, kCy);
    // PrepareDevice takes the index by reference, so it gets a copy and slot keeps the number for
    // the checks.
    uint32_t index = slot;
    ASSERT_EQ(0u, PrepareDevice(index));
    const TDeviceData& s = Slot(slot);
    EXPECT_EQ(row.pid, s.PID);
    EXPECT_EQ(row.caps, CapsOf(s));
    // The output image holds one byte per port, so the fill must give it the size from the row.
    EXPECT_EQ(s.DIOBytes, s.LastDIOData.size());
    EXPECT_EQ(DEFAULT_STREAMING_BLOCK_SIZE, s.StreamingBlockSize);
  }
}

// bDACStream is not part of TCaps, so this product is checked on its own, with the 5 that its fill
// puts into DACsUsed.
TEST_F(CapabilitiesTest, DacStreamProductsSetFramesPerChannelGroup) {
  uint32_t slot = AttachAndFind(0x4001, kWin);
  uint32_t index = slot;
  ASSERT_EQ(0u, PrepareDevice(index));
  EXPECT_TRUE(Slot(slot).bDACStream);
  EXPECT_EQ(5, Slot(slot).DACsUsed);
}

// The first PrepareDevice reads the descriptor and the next two must use what the slot already
// holds, so three calls leave one request.
TEST_P(CapabilitiesPathTest, DescriptorIsReadOncePerFill) {
  const uint32_t path = GetParam();
  uint32_t sim = 0;
  uint32_t slot = AttachAndFind(0x8040, path, &sim);
  for (int i = 0; i < 3; ++i) {
    uint32_t index = slot;
    ASSERT_EQ(0u, PrepareDevice(index));
  }
  auto log = ReadSimLog(sim);
  ASSERT_EQ(1u, log.size());
  // The standard USB request for the device descriptor: read from the device, request 6, type 1 in
  // the high byte of value, 18 bytes long.
  EXPECT_EQ(0x80, log[0].Transfer.requestType);
  EXPECT_EQ(6, log[0].Transfer.request);
  EXPECT_EQ(0x0100, log[0].Transfer.value);
  EXPECT_EQ(18, log[0].Transfer.length);
}

// One byte short of the 18 is enough to refuse the descriptor. The slot keeps its handle but gets
// no product id and is not marked open, so the next PrepareDevice reads again.
TEST_F(CapabilitiesTest, ShortDescriptorOnCyUsbGivesReadFaultAndRetries) {
  uint32_t sim = 0;
  uint32_t slot = AttachAndFind(0x8040, kCy, &sim);
  ASSERT_EQ(0u, TRAVIX_SimShortReply(sim, 0x80, 6, 17));
  uint32_t index = slot;
  EXPECT_EQ(ERROR_READ_FAULT, PrepareDevice(index));
  EXPECT_EQ(DEVICE_NO_PID, Slot(slot).PID);
  EXPECT_FALSE(Slot(slot).bOpen);
  EXPECT_TRUE(Slot(slot).bGotHandle) << "a short descriptor does not remove the device";
  // A limit this large cuts nothing, so the same request is answered in full again.
  ASSERT_EQ(0u, TRAVIX_SimShortReply(sim, 0x80, 6, 0xFFFFFFFF));
  EXPECT_EQ(0u, PrepareDevice(index));
  EXPECT_EQ(0x8040u, Slot(slot).PID);
}

// The same failure ends differently on each path. CyUSB hands on 1167 and keeps the device, while
// WinUSB turns it into ERROR_DEVICE_REMOVED and the slot is then held as one whose device has
// left.
TEST_F(CapabilitiesTest, FailedDescriptorReadPerPath) {
  uint32_t cySim = 0, winSim = 0;
  uint32_t cySlot = AttachAndFind(0x8040, kCy, &cySim);
  uint32_t winSlot = AttachAndFind(0x8040, kWin, &winSim);
  ASSERT_EQ(0u, TRAVIX_SimFailNext(cySim, 1, 1167));
  ASSERT_EQ(0u, TRAVIX_SimFailNext(winSim, 1, 1167));
  uint32_t index = cySlot;
  EXPECT_EQ(1167u, PrepareDevice(index)) << "the raw code on the CyUSB path";
  EXPECT_TRUE(Slot(cySlot).bGotHandle);
  index = winSlot;
  EXPECT_EQ(ERROR_DEVICE_REMOVED, PrepareDevice(index)) << "mapped on the WinUSB path";
  EXPECT_TRUE(Slot(winSlot).bDeviceWasHere);
}

// The check wants all three bytes, a version of at least 3 that is not 0xFF in the first, and bit
// 0x02 set in the third. So 0x03 passes there, while 0xFD, which has every other bit set, is
// refused.
TEST_F(CapabilitiesTest, RequireFirmware20ChecksTheVersionAnswer) {
  const struct {
    const char* name;
    uint8_t answer[3];
    uint32_t cut;  // answer cut to this many bytes
    uint32_t result;
  } cases[] = {
      {"extended firmware", {0x05, 0x00, 0x02}, 3, 0},
      {"lowest accepted version", {0x03, 0x00, 0x03}, 3, 0},
      {"version below 3", {0x02, 0x00, 0x02}, 3, ERROR_NOT_SUPPORTED},
      {"blank version 0xFF", {0xFF, 0x00, 0x02}, 3, ERROR_NOT_SUPPORTED},
      {"no extended bit", {0x05, 0x00, 0xFD}, 3, ERROR_NOT_SUPPORTED},
      {"short answer", {0x05, 0x00, 0x02}, 2, ERROR_NOT_SUPPORTED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetLibrary();
    uint32_t sim = 0;
    uint32_t slot = AttachAndFind(0x8001, kWin, &sim);
    uint8_t answer[3] = {c.answer[0], c.answer[1], c.answer[2]};
    ASSERT_EQ(0u, TRAVIX_SimMemory(sim, TRAVIX_SIM_AREA_FW_VERSION, 0, answer, 3, 1));
    // A cut of 3 leaves the answer whole, so only the last case sets a limit.
    if (c.cut < 3) {
      ASSERT_EQ(0u, TRAVIX_SimShortReply(sim, 0xC0, 0xA3, c.cut));
    }
    uint32_t index = slot;
    // Reads the descriptor beforehand; with the log cleared after it, just the requests of the
    // version check are counted.
    ASSERT_EQ(0u, PrepareDevice(index));
    TRAVIX_SimLogClear(sim);
    EXPECT_EQ(c.result, RequireFirmware20(slot));
    // The second call shows what is remembered: after a pass it sends nothing, after a refusal it
    // asks the device again, hence 1 or 2 log entries.
    EXPECT_EQ(c.result, RequireFirmware20(slot)) << "asked again while it fails";
    auto log = ReadSimLog(sim);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(c.result ? 2u : 1u, log.size()) << "a passed check is remembered";
    EXPECT_EQ(0xA3, log[0].Transfer.request);
    EXPECT_EQ(0x8000, log[0].Transfer.value);
    EXPECT_EQ(1, log[0].Transfer.index);
    EXPECT_EQ(3, log[0].Transfer.length);
  }
}

// A failed transfer says nothing about the firmware, so its code 121 comes back instead of
// ERROR_NOT_SUPPORTED, and it is not remembered: the next call asks again and passes.
TEST_F(CapabilitiesTest, RequireFirmware20PassesOnTransferFailures) {
  uint32_t sim = 0;
  uint32_t slot = AttachAndFind(0x8001, kCy, &sim);
  uint32_t index = slot;
  ASSERT_EQ(0u, PrepareDevice(index));
  ASSERT_EQ(0u, TRAVIX_SimFailNext(sim, 1, 121));
  EXPECT_EQ(121u, RequireFirmware20(slot));
  EXPECT_EQ(0u, RequireFirmware20(slot));
}

TRAVIX_ON_BOTH_PATHS(CapabilitiesPathTest);

}  // namespace
}  // namespace travix::test
