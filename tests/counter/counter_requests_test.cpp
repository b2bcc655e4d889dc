// Counter addresses, the setup fields of every counter request, and the checks that come before
// any request.
#include <cmath>
#include <functional>
#include <string>

#include "counter/counter_fixture.h"

namespace travix::test {
namespace {

// Flat numbering on block 0, plain (block, counter) otherwise, on a device with two blocks.
TEST_F(CounterTest, CounterAddressesFlatAndByBlock) {
  uint32_t sim = 0;
  uint32_t slot = AttachCounters(kCtr2, kWin, &sim);
  // Block 0 takes flat numbers: counter n becomes block n / 3, counter n % 3, so flat 5 is block
  // 1, counter 2 and goes out as 0x0201. Two blocks give six counters, which makes flat 6 the
  // first one refused. Any other block takes counters 0 to 2 only, so {1, 3} is refused rather
  // than carried into a next block. Block 0x100 is there because its low byte is 0: cut to a byte
  // before the check, it would pass as block 0.
  const struct {
    uint32_t Block, Counter;
    uint32_t Code;
    uint16_t Value;  // block | counter << 8, as request 0x20 carries them
  } cases[] = {
      {0, 0, 0, 0x0000},          {0, 2, 0, 0x0200},          {0, 3, 0, 0x0001},
      {0, 4, 0, 0x0101},          {0, 5, 0, 0x0201},          {0, 6, 487, 0},
      {1, 0, 0, 0x0001},          {1, 2, 0, 0x0201},          {1, 3, 487, 0},
      {1, 4, 487, 0},             {2, 0, 487, 0},             {0xFFFFFFFF, 0, 487, 0},
      {0, 0xFFFFFFFF, 487, 0},    {0x100, 0, 487, 0},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so that the request counts below belong to this call alone.
    TRAVIX_SimLogClear(sim);
    // A marker value: after a refused call it must still be there, which shows the output was not
    // touched.
    uint16_t count = 0xAAAA;
    EXPECT_EQ(c.Code, CTR_8254Read(slot, c.Block, c.Counter, &count)) << c.Block << "/" << c.Counter;
    std::vector<TSetup> sent = Requests(sim);
    if (c.Code) {
      EXPECT_TRUE(sent.empty()) << c.Block << "/" << c.Counter;
      EXPECT_EQ(0xAAAA, count);
    } else {
      // ASSERT rather than EXPECT, since sent[0] must exist for the next line.
      ASSERT_EQ(1u, sent.size());
      // 0xC0 is a device-to-host vendor request, and the length of 2 is the 16-bit count.
      EXPECT_EQ((TSetup{0xC0, 0x20, c.Value, 0, 2}), sent[0]) << c.Block << "/" << c.Counter;
    }
  }
}

// One block only: block 1 is refused, whatever the counter.
TEST_F(CounterTest, SingleBlockRefusesBlockOne) {
  uint32_t slot = AttachCounters(kCtr1, kCy);
  EXPECT_EQ(487u, CTR_8254Mode(slot, 1, 0, 0));
  // Flat counter 3 would be block 1, counter 0, so it meets the same refusal as the explicit block
  // above; flat 2 is the last counter this device has.
  EXPECT_EQ(487u, CTR_8254Mode(slot, 0, 3, 0));
  EXPECT_EQ(0u, CTR_8254Mode(slot, 0, 2, 0));
}

struct TRequestCase {
  const char* Name;
  // Takes the slot as an argument because the table is built before a device is attached.
  std::function<uint32_t(uint32_t slot)> Call;
  // The expected setup packet. For mode requests the high byte of the value is counter << 6 | 0x30
  // | mode << 1 and the low byte is the block: flat counter 13 in mode 5 is block 4, counter 1, so
  // 0x40 | 0x30 | 0x0A gives 0x7A04. Load requests carry just counter << 6 there, while reads
  // carry the plain counter number.
  TSetup Sent;
};

// Outputs for the calls in the table, at namespace scope because its lambdas capture nothing. The
// tests check the requests sent, not what lands here.
uint16_t gWord;
uint8_t gByte;
// Five blocks of three counters, two bytes each: the 30 bytes that request 0x25 asks for.
uint16_t gAll[15];
// Must hold the full 31 bytes that request 0x26 asks for.
uint8_t gLatched[31];

// Every request the counter exports send, on a device with five blocks.
const TRequestCase kRequestCases[] = {
    {"Mode", [](uint32_t s) { return CTR_8254Mode(s, 0, 2, 3); }, {0x40, 0x21, 0xB600, 0, 0}},
    {"ModeFlat", [](uint32_t s) { return CTR_8254Mode(s, 0, 13, 5); }, {0x40, 0x21, 0x7A04, 0, 0}},
    {"ModeBlock", [](uint32_t s) { return CTR_8254Mode(s, 4, 0, 0); }, {0x40, 0x21, 0x3004, 0, 0}},
    {"Load", [](uint32_t s) { return CTR_8254Load(s, 0, 2, 5); }, {0x40, 0x22, 0x8000, 5, 0}},
    {"LoadBlock", [](uint32_t s) { return CTR_8254Load(s, 3, 1, 0xFFFF); }, {0x40, 0x22, 0x4003, 0xFFFF, 0}},
    {"ModeLoad", [](uint32_t s) { return CTR_8254ModeLoad(s, 1, 1, 2, 1000); }, {0x40, 0x23, 0x7401, 1000, 0}},
    {"ReadModeLoad", [](uint32_t s) { return CTR_8254ReadModeLoad(s, 0, 7, 4, 0x1234, &gWord); },
     {0xC0, 0x23, 0x7802, 0x1234, 2}},
    {"Read", [](uint32_t s) { return CTR_8254Read(s, 4, 2, &gWord); }, {0xC0, 0x20, 0x0204, 0, 2}},
    {"ReadStatus", [](uint32_t s) { return CTR_8254ReadStatus(s, 0, 10, &gWord, &gByte); },
     {0xC0, 0x20, 0x0103, 0, 3}},
    {"ReadAll", [](uint32_t s) { return CTR_8254ReadAll(s, gAll); }, {0xC0, 0x25, 0, 0, 30}},
    {"ReadLatched", [](uint32_t s) { return CTR_8254ReadLatched(s, gLatched); }, {0xC0, 0x26, 0, 0, 31}},
    {"SelectGate", [](uint32_t s) { return CTR_8254SelectGate(s, 14); }, {0x40, 0x24, 14, 0, 0}},
    {"SetWaitGates", [](uint32_t s) { return CTR_SetWaitGates(s, 1, 2); }, {0x40, 0x27, 0, 0x0201, 0}},
    {"SetWaitGatesHigh", [](uint32_t s) { return CTR_SetWaitGates(s, 14, 0); }, {0x40, 0x27, 0, 0x000E, 0}},
    {"EndWaitGates", [](uint32_t s) { return CTR_EndWaitGates(s); }, {0x40, 0x29, 0, 0, 0}},
};

class CounterRequestTest : public TCounterPathTest {};

TEST_P(CounterRequestTest, EachExportSendsItsRequest) {
  uint32_t sim = 0;
  uint32_t slot = AttachCounters(kCtr5, GetParam(), &sim);
  for (const TRequestCase& c : kRequestCases) {
    TRAVIX_SimLogClear(sim);
    EXPECT_EQ(0u, c.Call(slot)) << c.Name;
    std::vector<TSetup> sent = Requests(sim);
    // A wrong count ends the test here, so the cases after it do not run on this driver path.
    ASSERT_EQ(1u, sent.size()) << c.Name;
    EXPECT_EQ(c.Sent, sent[0]) << c.Name;
  }
}

INSTANTIATE_TEST_SUITE_P(DriverPaths, CounterRequestTest, testing::Values(kCy, kWin), PathName);

// Modes 0 to 5 make their control words; above 5 nothing is sent.
TEST_F(CounterTest, ModeBounds) {
  uint32_t sim = 0;
  uint32_t slot = AttachCounters(kCtr3, kWin, &sim);
  // The three exports that take a mode, all on block 0, counter 1, so that one expected control
  // word fits each of them.
  const std::function<uint32_t(uint32_t mode)> calls[] = {
      [&](uint32_t mode) { return CTR_8254Mode(slot, 0, 1, mode); },
      [&](uint32_t mode) { return CTR_8254ModeLoad(slot, 0, 1, mode, 9); },
      [&](uint32_t mode) { return CTR_8254ReadModeLoad(slot, 0, 1, mode, 9, &gWord); },
  };
  for (const auto& call : calls) {
    for (uint32_t mode = 0; mode <= 5; ++mode) {
      TRAVIX_SimLogClear(sim);
      ASSERT_EQ(0u, call(mode)) << mode;
      std::vector<TSetup> sent = Requests(sim);
      ASSERT_EQ(1u, sent.size());
      // Counter 1 contributes 0x40, so mode 3 gives 0x40 | 0x06 | 0x30 = 0x76. The shift drops the
      // low byte, which holds the block.
      EXPECT_EQ(0x40 | mode << 1 | 0x30, sent[0].Value >> 8) << mode;
    }
    // 6 and 7 still fit the three mode bits of an 8254 control word, where the chip takes them as
    // modes 2 and 3, so only a range check keeps them out. The two larger values have bits above
    // the low byte.
    for (uint32_t mode : {6u, 7u, 0x106u, 0xFFFFFFFFu}) {
      TRAVIX_SimLogClear(sim);
      EXPECT_EQ(487u, call(mode)) << mode;
      EXPECT_TRUE(Requests(sim).empty()) << mode;
    }
  }
}

// Gate numbers run over all counters of the device; selectors are 0 and 1.
TEST_F(CounterTest, GateBounds) {
  uint32_t sim = 0;
  uint32_t slot = AttachCounters(kCtr5, kCy, &sim);
  uint16_t value = 0;
  // Five blocks have gates 0 to 14. 0x1000E has 14 in its low 16 bits, so it is refused only if
  // the check sees the full number. SetWaitGates gets a bad gate in each position in turn, since
  // one good gate must not excuse the other.
  const struct {
    const char* Name;
    std::function<uint32_t()> Call;
  } refused[] = {
      {"SelectGate 15", [&] { return CTR_8254SelectGate(slot, 15); }},
      {"SelectGate 0x1000E", [&] { return CTR_8254SelectGate(slot, 0x1000E); }},
      {"SetWaitGates 15, 0", [&] { return CTR_SetWaitGates(slot, 15, 0); }},
      {"SetWaitGates 0, 15", [&] { return CTR_SetWaitGates(slot, 0, 15); }},
      {"SetWaitGates 255, 255", [&] { return CTR_SetWaitGates(slot, 255, 255); }},
      {"WaitForGate 2", [&] { return CTR_WaitForGate(slot, 2, &value); }},
      {"WaitForGate 255", [&] { return CTR_WaitForGate(slot, 255, &value); }},
  };
  TRAVIX_SimLogClear(sim);
  for (const auto& c : refused) EXPECT_EQ(487u, c.Call()) << c.Name;
  // Looks at the whole log rather than Requests(), which keeps control requests only: a refused
  // WaitForGate must not have started a pipe read either.
  EXPECT_TRUE(ReadSimLog(sim).empty());
  EXPECT_EQ(0u, CTR_8254SelectGate(slot, 0));
  // The highest gate is accepted, and the same gate may serve both selectors.
  EXPECT_EQ(0u, CTR_SetWaitGates(slot, 14, 14));
}

// Every export of the family on a device without counters, and the gate exports on a device
// with counters but no gate selection: 1349 before any other check, nothing sent.
TEST_F(CounterTest, DevicesLackingTheFeature) {
  uint32_t none = 0, plain = 0;
  uint32_t noneSlot = AttachCounters(kNoCtr, kWin, &none);
  uint32_t plainSlot = AttachCounters(kCtr3, kWin, &plain);
  // Where a call takes arguments beyond the slot, they are out of range or null on purpose. On a
  // device with the feature they would bring 487 or a pointer error, so getting 1349 shows that
  // the feature check runs first.
  const struct {
    const char* Name;
    std::function<uint32_t(uint32_t slot)> Call;
    // Set for exports that need gate selection as well as counters; these are also tried on the
    // plain device.
    bool bGateOnly;
  } cases[] = {
      {"Mode", [](uint32_t s) { return CTR_8254Mode(s, 9, 9, 9); }, false},
      {"Load", [](uint32_t s) { return CTR_8254Load(s, 9, 9, 1); }, false},
      {"ModeLoad", [](uint32_t s) { return CTR_8254ModeLoad(s, 9, 9, 9, 1); }, false},
      {"ReadModeLoad", [](uint32_t s) { return CTR_8254ReadModeLoad(s, 9, 9, 9, 1, nullptr); }, false},
      {"Read", [](uint32_t s) { return CTR_8254Read(s, 9, 9, nullptr); }, false},
      {"ReadStatus", [](uint32_t s) { return CTR_8254ReadStatus(s, 9, 9, nullptr, nullptr); }, false},
      {"ReadAll", [](uint32_t s) { return CTR_8254ReadAll(s, nullptr); }, false},
      {"ReadLatched", [](uint32_t s) { return CTR_8254ReadLatched(s, nullptr); }, false},
      {"StartOutputFreq", [](uint32_t s) { return CTR_StartOutputFreq(s, 9, nullptr); }, false},
      {"StartMeasuring", [](uint32_t s) { return CTR_StartMeasuringPulseWidth(s); }, false},
      {"StopMeasuring", [](uint32_t s) { return CTR_StopMeasuringPulseWidth(s); }, false},
      {"GetPulseWidth", [](uint32_t s) { return CTR_GetPulseWidthMeasurement(s, 9, 9, nullptr); }, false},
      {"SelectGate", [](uint32_t s) { return CTR_8254SelectGate(s, 99); }, true},
      {"SetWaitGates", [](uint32_t s) { return CTR_SetWaitGates(s, 99, 99); }, true},
      {"EndWaitGates", [](uint32_t s) { return CTR_EndWaitGates(s); }, true},
      {"WaitForGate", [](uint32_t s) { return CTR_WaitForGate(s, 9, nullptr); }, true},
  };
  TRAVIX_SimLogClear(none);
  TRAVIX_SimLogClear(plain);
  for (const auto& c : cases) {
    EXPECT_EQ(1349u, c.Call(noneSlot)) << c.Name;
    if (c.bGateOnly) {
      EXPECT_EQ(1349u, c.Call(plainSlot)) << c.Name << " without gate selection";
    }
  }
  EXPECT_TRUE(ReadSimLog(none).empty());
  EXPECT_TRUE(ReadSimLog(plain).empty());
}

// Index checks come first; a null output is refused before anything is sent.
TEST_F(CounterTest, IndexAndPointerChecks) {
  uint16_t word = 0;
  EXPECT_EQ(ERROR_INVALID_INDEX, CTR_8254Read(40, 0, 0, &word));
  // Slot 0 is a valid index with no device in it yet, so this and the next check must stay ahead
  // of AttachCounters.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, CTR_8254Mode(0, 0, 0, 0));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, CTR_StopMeasuringPulseWidth(0));
  uint32_t sim = 0;
  uint32_t slot = AttachCounters(kCtr5, kCy, &sim);
  TRAVIX_SimLogClear(sim);
  uint8_t byte = 0;
  const struct {
    const char* Name;
    std::function<uint32_t()> Call;
    // The frequency export answers a null pointer with its own code, unlike the others. Its second
    // case passes block 5, one past the last, together with a null pointer: 487 shows that the
    // block is checked first.
    uint32_t Code;
  } cases[] = {
      {"ReadModeLoad", [&] { return CTR_8254ReadModeLoad(slot, 0, 0, 0, 1, nullptr); }, ERROR_NOACCESS},
      {"Read", [&] { return CTR_8254Read(slot, 0, 0, nullptr); }, ERROR_NOACCESS},
      {"ReadStatus count", [&] { return CTR_8254ReadStatus(slot, 0, 0, nullptr, &byte); }, ERROR_NOACCESS},
      {"ReadStatus status", [&] { return CTR_8254ReadStatus(slot, 0, 0, &word, nullptr); }, ERROR_NOACCESS},
      {"ReadAll", [&] { return CTR_8254ReadAll(slot, nullptr); }, ERROR_NOACCESS},
      {"ReadLatched", [&] { return CTR_8254ReadLatched(slot, nullptr); }, ERROR_NOACCESS},
      {"WaitForGate", [&] { return CTR_WaitForGate(slot, 0, nullptr); }, ERROR_NOACCESS},
      {"StartOutputFreq", [&] { return CTR_StartOutputFreq(slot, 0, nullptr); }, ERROR_INVALID_PARAMETER},
      {"StartOutputFreq block", [&] { return CTR_StartOutputFreq(slot, 5, nullptr); }, 487},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Code, c.Call()) << c.Name;
  EXPECT_TRUE(ReadSimLog(sim).empty());
}

}  // namespace
}  // namespace travix::test
