// The simulated counters as the library sees them: counts that move in time, held counters,
// modes and status bytes, reads of all counters, gate triggers, and the output edges other
// firmware models watch.
#include <chrono>
#include <mutex>
#include <thread>

#include "counter/counter_fixture.h"
#include "sim/counter/counter_model.h"
#include "sim/registry.h"

namespace travix::test {
namespace {

// The counters' time passes on the stepped clock, exactly as asked.
void AdvanceMs(uint64_t ms) { ASSERT_EQ(0u, TRAVIX_SimClockAdvance(ms * 1'000'000)); }

uint16_t Read(uint32_t slot, uint32_t flat) {
  uint16_t count = 0;
  EXPECT_EQ(0u, CTR_8254Read(slot, 0, flat, &count));
  return count;
}

uint8_t Status(uint32_t slot, uint32_t flat) {
  uint16_t count = 0;
  uint8_t status = 0;
  EXPECT_EQ(0u, CTR_8254ReadStatus(slot, 0, flat, &count, &status));
  return status;
}

// Counter 1 divides the 10 MHz clock by 10000; counter 2 counts its output, a 1 kHz pulse train.
TEST_F(CounterTest, CountersCountInTimeAndCounterTwoCountsCounterOne) {
  uint32_t sim = 0;
  uint32_t slot = AttachCounters(kCtr5, kWin, &sim);
  ASSERT_EQ(0u, TRAVIX_SimClockVirtual(TRAVIX_SIM_CLOCK_STEPPED));
  ASSERT_EQ(0u, CTR_8254ModeLoad(slot, 0, 1, 2, 10000));
  ASSERT_EQ(0u, CTR_8254ModeLoad(slot, 0, 2, 0, 60000));
  uint16_t first = Read(slot, 2);
  uint16_t fast = Read(slot, 1);
  AdvanceMs(30);
  EXPECT_EQ(first - 30, Read(slot, 2)) << "one count a millisecond";
  EXPECT_EQ(fast, Read(slot, 1)) << "mode 2 is back where it was after whole periods";
  ASSERT_EQ(0u, TRAVIX_SimClockAdvance(250'000));
  EXPECT_EQ(fast > 2500 ? fast - 2500 : fast + 10000 - 2500, Read(slot, 1)) << "2500 root clock edges on";

  // Holding counter 1 holds counter 2 too; letting it go lets both move again.
  ASSERT_EQ(0u, TRAVIX_SimCounterFreeze(sim, 1, 1));
  uint16_t held = Read(slot, 2), heldOne = Read(slot, 1);
  AdvanceMs(10);
  EXPECT_EQ(held, Read(slot, 2));
  EXPECT_EQ(heldOne, Read(slot, 1));
  ASSERT_EQ(0u, TRAVIX_SimCounterFreeze(sim, 1, 0));
  AdvanceMs(10);
  EXPECT_EQ(held - 10, Read(slot, 2));
}

// A held counter shows each mode's start exactly: the count, the output, and the null-count bit
// until a count is loaded (or, in modes 1 and 5, until a gate edge).
TEST_F(CounterTest, ModesAndStatusOfAHeldCounter) {
  uint32_t sim = 0;
  uint32_t slot = AttachCounters(kCtr3, kCy, &sim);
  ASSERT_EQ(0u, TRAVIX_SimCounterFreeze(sim, 4, 1));
  EXPECT_EQ(0x40, Status(slot, 4)) << "never programmed: null count, output low";
  const struct {
    uint32_t Mode;
    uint8_t AfterMode, AfterLoad;
  } cases[] = {
      {0, 0x70, 0x30},  // output low until the terminal count
      {1, 0xF2, 0xF2},  // waits for its gate
      {2, 0xF4, 0xB4},
      {3, 0xF6, 0xB6},
      {4, 0xF8, 0xB8},
      {5, 0xFA, 0xFA},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(0u, CTR_8254Mode(slot, 1, 1, c.Mode));
    EXPECT_EQ(c.AfterMode, Status(slot, 4)) << "mode " << c.Mode;
    ASSERT_EQ(0u, CTR_8254Load(slot, 0, 4, 1000));
    EXPECT_EQ(c.AfterLoad, Status(slot, 4)) << "mode " << c.Mode;
  }
  // Mode 1 starts at a gate edge: the count is taken and the output goes low.
  ASSERT_EQ(0u, CTR_8254ModeLoad(slot, 0, 4, 1, 777));
  EXPECT_NE(777, Read(slot, 4));
  uint32_t queued = 9;
  ASSERT_EQ(0u, TRAVIX_SimCounterGateEvent(sim, 4, 0, &queued));
  EXPECT_EQ(0u, queued) << "the device waits for no gate events";
  EXPECT_EQ(777, Read(slot, 4));
  EXPECT_EQ(0x32, Status(slot, 4));
}

// ReadModeLoad answers what the counter read before it was programmed again.
TEST_F(CounterTest, ReadModeLoadAnswersTheCountBefore) {
  uint32_t sim = 0;
  uint32_t slot = AttachCounters(kCtr2, kWin, &sim);
  ASSERT_EQ(0u, TRAVIX_SimCounterFreeze(sim, 3, 1));
  ASSERT_EQ(0u, CTR_8254ModeLoad(slot, 1, 0, 0, 1234));
  uint16_t before = 0;
  ASSERT_EQ(0u, CTR_8254ReadModeLoad(slot, 0, 3, 2, 77, &before));
  EXPECT_EQ(1234, before);
  EXPECT_EQ(77, Read(slot, 3));
}

// Read-all gives every counter in flat order; the latched form adds block 0's outputs.
TEST_F(CounterTest, ReadAllInFlatOrder) {
  uint32_t sim = 0;
  uint32_t slot = AttachCounters(kCtr3, kWin, &sim);
  for (uint32_t flat = 0; flat < 9; ++flat) {
    ASSERT_EQ(0u, TRAVIX_SimCounterFreeze(sim, flat, 1));
    ASSERT_EQ(0u, CTR_8254ModeLoad(slot, 0, flat, flat == 1 ? 0 : 2, uint16_t(0x0101 * (flat + 1))));
  }
  uint16_t all[10] = {};
  all[9] = 0xBEEF;
  ASSERT_EQ(0u, CTR_8254ReadAll(slot, all));
  for (uint32_t flat = 0; flat < 9; ++flat) EXPECT_EQ(0x0101 * (flat + 1), all[flat]) << flat;
  EXPECT_EQ(0xBEEF, all[9]) << "nothing past Counters * 3 values";
  uint8_t latched[20] = {};
  latched[19] = 0xEE;
  ASSERT_EQ(0u, CTR_8254ReadLatched(slot, latched));
  EXPECT_EQ(0x01, latched[0]);
  EXPECT_EQ(0x09, latched[17]);
  EXPECT_EQ(0x05, latched[18]) << "outputs of block 0: counters 0 and 2 high (mode 2), 1 low (mode 0)";
  EXPECT_EQ(0xEE, latched[19]);
}

// Short answers are no readings: the caller's values stay (ReadStatus writes zeros).
TEST_F(CounterTest, ShortAnswersAreRefused) {
  uint32_t sim = 0;
  uint32_t slot = AttachCounters(kCtr1, kCy, &sim);
  ASSERT_EQ(0u, TRAVIX_SimShortReply(sim, 0xC0, 0x20, 2));
  uint16_t count = 0xAAAA;
  uint8_t status = 0xAA;
  EXPECT_EQ(0u, CTR_8254Read(slot, 0, 0, &count)) << "two bytes are enough for a count";
  EXPECT_EQ(ERROR_INVALID_DATA, CTR_8254ReadStatus(slot, 0, 0, &count, &status));
  EXPECT_EQ(0, count);
  EXPECT_EQ(0, status);
  ASSERT_EQ(0u, TRAVIX_SimShortReply(sim, 0xC0, 0x20, 1));
  count = 0xAAAA;
  EXPECT_EQ(ERROR_INVALID_DATA, CTR_8254Read(slot, 0, 0, &count));
  EXPECT_EQ(0xAAAA, count);
  ASSERT_EQ(0u, TRAVIX_SimShortReply(sim, 0xC0, 0x25, 5));
  uint16_t all[3] = {1, 2, 3};
  EXPECT_EQ(ERROR_INVALID_DATA, CTR_8254ReadAll(slot, all));
  EXPECT_EQ(3, all[2]);
  ASSERT_EQ(0u, TRAVIX_SimShortReply(sim, 0xC0, 0x26, 6));
  uint8_t latched[7] = {};
  latched[6] = 0x55;
  EXPECT_EQ(ERROR_INVALID_DATA, CTR_8254ReadLatched(slot, latched));
  EXPECT_EQ(0x55, latched[6]);
  // Transfer failures pass through; an unplugged device leaves its slot removed.
  ASSERT_EQ(0u, TRAVIX_SimFailNext(sim, 1, 121));
  EXPECT_EQ(121u, CTR_8254Mode(slot, 0, 0, 0));
  ASSERT_EQ(0u, TRAVIX_SimDetach(sim));
  EXPECT_EQ(ERROR_DEVICE_REMOVED, CTR_8254Load(slot, 0, 0, 1));
  EXPECT_EQ(ERROR_DEVICE_REMOVED, CTR_8254Read(slot, 0, 0, &count));
}

// The simulation calls check their counters.
TEST_F(CounterTest, SimulationCallsCheckTheirArguments) {
  uint32_t with = Attach(kCtr1, kWin), without = Attach(kNoCtr, kWin);
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, TRAVIX_SimCounterFreeze(without, 0, 1));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, TRAVIX_SimCounterGateEvent(without, 0, 0, nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, TRAVIX_SimCounterFreeze(with, 3, 1));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, TRAVIX_SimCounterFreeze(with, 0, 2));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, TRAVIX_SimCounterGateEvent(with, 3, 0, nullptr));
  EXPECT_EQ(0u, TRAVIX_SimCounterGateEvent(with, 2, 0, nullptr));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, TRAVIX_SimCounterFreeze(999, 0, 1));
}

// What firmware models of other families watch: rising edges of counter 2 of block 0 (a control
// word for mode 0, then one for mode 1, is one edge) and the frequency on its output.
TEST_F(CounterTest, OutputEdgesForOtherFirmware) {
  uint32_t sim = 0;
  uint32_t slot = AttachCounters(kCtr1, kCy, &sim);
  sim::TDeviceRef device = sim::FindDevice(sim);
  auto rises = [&] {
    std::lock_guard lock(device->Mutex);
    return sim::CounterOutputRises(*device, 0, 2, sim::Now());
  };
  auto hz = [&] {
    std::lock_guard lock(device->Mutex);
    return sim::CounterOutputHz(*device, 0, 2);
  };
  uint64_t start = rises();
  ASSERT_EQ(0u, CTR_8254Mode(slot, 0, 2, 0));
  EXPECT_EQ(start, rises()) << "mode 0 drives the output low";
  ASSERT_EQ(0u, CTR_8254Mode(slot, 0, 2, 1));
  EXPECT_EQ(start + 1, rises());
  ASSERT_EQ(0u, CTR_8254Mode(slot, 0, 2, 1));
  EXPECT_EQ(start + 1, rises()) << "already high";
  EXPECT_EQ(0.0, hz());

  double asked = 1000;
  ASSERT_EQ(0u, CTR_StartOutputFreq(slot, 0, &asked));
  EXPECT_DOUBLE_EQ(1000.0, hz());
  ASSERT_EQ(0u, TRAVIX_SimClockVirtual(TRAVIX_SIM_CLOCK_STEPPED));
  uint64_t running = rises();
  AdvanceMs(50);
  EXPECT_EQ(50u, rises() - running) << "one edge a millisecond";
  ASSERT_EQ(0u, TRAVIX_SimCounterFreeze(sim, 1, 1));
  EXPECT_EQ(0.0, hz()) << "its clock is held";
  std::lock_guard lock(device->Mutex);
  EXPECT_EQ(0u, sim::CounterOutputRises(*device, 1, 2, sim::Now())) << "no block 1";
}

}  // namespace
}  // namespace travix::test
