// What the counter tests share: a fixture that never leaves a pulse-width monitor running, and
// the setup fields of logged requests.
#pragma once

#include <ostream>
#include <vector>

#include "support/sim_fixture.h"

namespace travix::test {

// Products by their counters: 5 blocks with gate selection at 10 MHz; 3 blocks at 3 MHz;
// 2 blocks; 1 block; none.
constexpr uint32_t kCtr5 = 0x8020;
constexpr uint32_t kCtr3 = 0x8001;
constexpr uint32_t kCtr2 = 0x8006;
constexpr uint32_t kCtr1 = 0x8040;
constexpr uint32_t kNoCtr = 0x8002;

class TCounterTest : public TSimTest {
 protected:
  void TearDown() override {
    for (uint32_t slot = 0; slot < DEVICE_SLOT_COUNT; ++slot)
      if (Slot(slot).CtrMonitorThread) CTR_StopMeasuringPulseWidth(slot);
    TSimTest::TearDown();
  }

  // Plugs in a device, lets the library find it and read its capabilities, and clears its log:
  // the next logged requests are the test's own. Returns the slot.
  uint32_t AttachCounters(uint32_t productId, uint32_t driverPath, uint32_t* simId = nullptr) {
    uint32_t sim = 0;
    uint32_t slot = AttachAndFind(productId, driverPath, &sim);
    uint32_t counters = 0;
    EXPECT_EQ(0u, QueryDeviceInfo(slot, nullptr, nullptr, nullptr, nullptr, &counters));
    TRAVIX_SimLogClear(sim);
    if (simId) *simId = sim;
    return slot;
  }

  // The setup fields of every control request the device received since its log was cleared.
  static std::vector<TSetup> Requests(uint32_t simId) {
    std::vector<TSetup> setups;
    for (const TLoggedTransfer& logged : ReadSimLog(simId))
      if (logged.Transfer.kind == 0) setups.push_back(SetupOf(logged));
    return setups;
  }
};

using CounterTest = TCounterTest;

// Both driver paths, for the tests that hold on either.
class TCounterPathTest : public TCounterTest, public testing::WithParamInterface<uint32_t> {};


}  // namespace travix::test
