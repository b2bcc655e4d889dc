// Gate waiting: events of the two chosen gates arrive on their pipes, a wait blocks until one
// comes, and closing the slot, unplugging the device or ending the waiting mode ends a wait.
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "counter/counter_fixture.h"
#include "sim/registry.h"

namespace travix::test {
namespace {

using TWaitResult = std::pair<uint32_t, uint16_t>;

class GateWaitTest : public TCounterPathTest {
 protected:
  void SetUp() override {
    TCounterPathTest::SetUp();
    slot = AttachCounters(kCtr5, GetParam(), &sim);
  }

  // How often a read of a gate pipe has found no event and waited.
  uint64_t WaitingReads() {
    sim::TDeviceRef device = sim::FindDevice(sim);
    std::lock_guard lock(device->Mutex);
    return device->Counters.GateReadsWaiting;
  }

  // Starts CTR_WaitForGate on another thread and returns once its read waits at the device.
  std::future<TWaitResult> StartWaiting(uint8_t selector) {
    uint64_t before = WaitingReads();
    auto waiter = std::async(std::launch::async, [this, selector] {
      uint16_t value = 0;
      uint32_t code = CTR_WaitForGate(slot, selector, &value);
      return TWaitResult{code, value};
    });
    for (int i = 0; i < 10000 && WaitingReads() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(WaitingReads(), before) << "the read never waited";
    return waiter;
  }

  uint32_t Raise(uint32_t gate, uint16_t value) {
    uint32_t queued = 0xFF;
    EXPECT_EQ(0u, TRAVIX_SimCounterGateEvent(sim, gate, value, &queued));
    return queued;
  }

  static bool Finished(std::future<TWaitResult>& waiter) {
    return waiter.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }

  uint32_t sim = 0;
  uint32_t slot = 0;
};

TEST_P(GateWaitTest, EventsOfEachGateArriveOnTheirSelector) {
  EXPECT_EQ(0u, Raise(3, 1)) << "no waiting mode yet";
  ASSERT_EQ(0u, CTR_SetWaitGates(slot, 3, 7));
  EXPECT_EQ(2u, Raise(7, 0x1234)) << "the second gate reports on pipe 0x86";
  EXPECT_EQ(0u, Raise(0, 0x9999)) << "a gate nobody waits for";

  std::future<TWaitResult> waiter = StartWaiting(0);
  EXPECT_FALSE(Finished(waiter)) << "the second gate's event is not the first's";
  EXPECT_EQ(1u, Raise(3, 0xBEEF));
  EXPECT_EQ(TWaitResult(0, 0xBEEF), waiter.get());
  uint16_t value = 0;
  EXPECT_EQ(0u, CTR_WaitForGate(slot, 1, &value));
  EXPECT_EQ(0x1234, value);

  // One gate on both selectors reports on both pipes.
  ASSERT_EQ(0u, CTR_SetWaitGates(slot, 14, 14));
  EXPECT_EQ(3u, Raise(14, 0x0A0B));
  for (uint8_t selector : {0, 1}) {
    value = 0;
    EXPECT_EQ(0u, CTR_WaitForGate(slot, selector, &value));
    EXPECT_EQ(0x0A0B, value);
  }

  // Once the waiting mode ends, nothing is reported and a read does not wait.
  ASSERT_EQ(0u, CTR_EndWaitGates(slot));
  EXPECT_EQ(0u, Raise(14, 1));
  EXPECT_EQ(ERROR_SEM_TIMEOUT, CTR_WaitForGate(slot, 0, &value));
}

// Half an event is no value.
TEST_P(GateWaitTest, ShortEventIsRefused) {
  const uint8_t half = 0x42;
  ASSERT_EQ(0u, TRAVIX_SimBulkInPush(sim, 0x82, &half, 1));
  uint16_t value = 0x5555;
  EXPECT_EQ(ERROR_INVALID_DATA, CTR_WaitForGate(slot, 0, &value));
  EXPECT_EQ(0x5555, value);
}

// A wait has no time-out of its own, but it ends with its slot's close, the device's removal,
// or the end of the waiting mode sent from another thread.
TEST_P(GateWaitTest, WaitEndsWithoutAnEvent) {
  const struct {
    const char* Name;
    std::function<void(uint32_t slot, uint32_t sim)> End;
    uint32_t Code;
  } endings[] = {
      {"close", [](uint32_t s, uint32_t) { EXPECT_EQ(0u, TRAVIX_CloseDevice(s)); }, ERROR_OPERATION_ABORTED},
      {"unplug", [](uint32_t, uint32_t id) { EXPECT_EQ(0u, TRAVIX_SimDetach(id)); }, ERROR_DEVICE_REMOVED},
      {"end of waiting", [](uint32_t s, uint32_t) { EXPECT_EQ(0u, CTR_EndWaitGates(s)); }, ERROR_SEM_TIMEOUT},
  };
  for (const auto& ending : endings) {
    ResetLibrary();
    slot = AttachCounters(kCtr5, GetParam(), &sim);
    ASSERT_EQ(0u, CTR_SetWaitGates(slot, 0, 1));
    std::future<TWaitResult> waiter = StartWaiting(1);
    ending.End(slot, sim);
    ASSERT_EQ(std::future_status::ready, waiter.wait_for(std::chrono::seconds(60))) << ending.Name;
    EXPECT_EQ(ending.Code, waiter.get().first) << ending.Name;
  }
}

INSTANTIATE_TEST_SUITE_P(DriverPaths, GateWaitTest, testing::Values(kCy, kWin), PathName);

}  // namespace
}  // namespace travix::test
