// The pulse-width monitor: records of still counters, fetch and clear, restart and stop, and a
// device that goes away under a running monitor.
#include <chrono>
#include <thread>

#include "counter/counter_fixture.h"
#include "families/counter/monitor_thread.h"

namespace travix::test {
namespace {

class PulseWidthTest : public TCounterPathTest {
 protected:
  void SetUp() override {
    TCounterPathTest::SetUp();
    slot = AttachCounters(kCtr5, GetParam(), &sim);
  }

  // Holds counters at known counts: counter 1 at 1234, 2 at 4321, 13 at 777 (block 4).
  void HoldCounters() {
    for (const auto& [flat, count] : {std::pair<uint32_t, uint16_t>{1, 1234}, {2, 4321}, {13, 777}}) {
      ASSERT_EQ(0u, TRAVIX_SimCounterFreeze(sim, flat, 1));
      ASSERT_EQ(0u, CTR_8254ModeLoad(slot, 0, flat, 0, count));
    }
  }

  void Release(uint32_t flat) { ASSERT_EQ(0u, TRAVIX_SimCounterFreeze(sim, flat, 0)); }

  uint32_t Fetch(uint32_t block, uint32_t counter, uint16_t& value) {
    value = 0xAAAA;
    return CTR_GetPulseWidthMeasurement(slot, block, counter, &value);
  }

  // Fetches until a record comes (the monitor needs two passes after a fetch or start).
  uint16_t FetchRecord(uint32_t block, uint32_t counter) {
    uint16_t value = 0;
    for (int i = 0; i < 20000; ++i) {
      uint32_t code = Fetch(block, counter, value);
      if (code == 0) return value;
      EXPECT_EQ(ERROR_NO_DATA_DETECTED, code);
      EXPECT_EQ(0, value);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ADD_FAILURE() << "no record for " << block << "/" << counter;
    return 0;
  }

  // Returns once a pass that read the counters after the call has set its records. A pass under
  // way may have read them before and set its records after a fetch; still counter 1's record,
  // awaited three times, can only come the third time from a pass begun after that one ended.
  void AwaitFreshPass() {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(1234, FetchRecord(0, 1));
  }

  uint32_t sim = 0;
  uint32_t slot = 0;
};

TEST_P(PulseWidthTest, StillCountersAreRecordedAndFetchedOneAtATime) {
  uint16_t value = 0;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Fetch(0, 0, value)) << "no monitor yet";
  HoldCounters();
  // Counter 0 runs at 10 MHz: two readings never agree, so it never has a record.
  ASSERT_EQ(0u, CTR_8254ModeLoad(slot, 0, 0, 2, 50000));
  ASSERT_EQ(0u, CTR_StartMeasuringPulseWidth(slot));

  EXPECT_EQ(1234, FetchRecord(0, 1));
  // A still counter comes back after each fetch clears it.
  EXPECT_EQ(1234, FetchRecord(0, 1));
  EXPECT_EQ(777, FetchRecord(4, 1)) << "block and counter";
  EXPECT_EQ(777, FetchRecord(0, 13)) << "flat number";
  EXPECT_EQ(ERROR_NO_DATA_DETECTED, Fetch(0, 0, value));
  EXPECT_EQ(0, value);
  // Counters never programmed read 0 and 0 is no record.
  EXPECT_EQ(ERROR_NO_DATA_DETECTED, Fetch(2, 2, value));
  EXPECT_EQ(487u, Fetch(0, 15, value));
  EXPECT_EQ(487u, Fetch(5, 0, value));
  EXPECT_EQ(ERROR_NOACCESS, CTR_GetPulseWidthMeasurement(slot, 0, 1, nullptr));

  ASSERT_EQ(0u, CTR_StopMeasuringPulseWidth(slot));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, CTR_StopMeasuringPulseWidth(slot)) << "the second stop";
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Fetch(0, 1, value));
}

// A record stays until fetched even once its counter moves on; a restart discards every record.
TEST_P(PulseWidthTest, RestartDiscardsRecords) {
  HoldCounters();
  // Counters 4 and 13 count the 10 MHz clock once released (counter 2 counts counter 1's output,
  // which stays held).
  ASSERT_EQ(0u, TRAVIX_SimCounterFreeze(sim, 4, 1));
  ASSERT_EQ(0u, CTR_8254ModeLoad(slot, 0, 4, 0, 555));
  ASSERT_EQ(0u, CTR_StartMeasuringPulseWidth(slot));
  // One pass recorded counter 1, so the same pass recorded counters 4 and 13, still as well.
  EXPECT_EQ(1234, FetchRecord(0, 1));
  Release(4);
  Release(13);
  AwaitFreshPass();
  uint16_t value = 0;
  EXPECT_EQ(0u, Fetch(1, 1, value)) << "counter 4 moves now, but its record stays";
  EXPECT_EQ(555, value);
  EXPECT_EQ(ERROR_NO_DATA_DETECTED, Fetch(1, 1, value)) << "the fetch cleared it; a moving counter sets nothing";
  ASSERT_EQ(0u, CTR_StartMeasuringPulseWidth(slot)) << "restart";
  EXPECT_EQ(ERROR_NO_DATA_DETECTED, Fetch(0, 13, value)) << "the old monitor's record is gone";
  EXPECT_EQ(1234, FetchRecord(0, 1)) << "the new monitor measures";
  ASSERT_EQ(0u, CTR_StartMeasuringPulseWidth(slot));
  ASSERT_EQ(0u, CTR_StopMeasuringPulseWidth(slot));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, CTR_StopMeasuringPulseWidth(slot)) << "one monitor after two starts";
}

// Failed reads leave the last readings: what was recorded before stays recorded.
TEST_P(PulseWidthTest, FailedReadsKeepTheRecords) {
  HoldCounters();
  ASSERT_EQ(0u, CTR_StartMeasuringPulseWidth(slot));
  EXPECT_EQ(4321, FetchRecord(0, 2));
  ASSERT_EQ(0u, TRAVIX_SimFailNext(sim, 50, ERROR_GEN_FAILURE));
  EXPECT_EQ(4321, FetchRecord(0, 2));
}

// A device that goes away under its monitor: the monitor keeps to its slot, and stopping it still
// works, after the removal and after the slot is closed.
TEST_P(PulseWidthTest, StopAfterTheDeviceWentAway) {
  ASSERT_EQ(0u, CTR_StartMeasuringPulseWidth(slot));
  ASSERT_EQ(0u, TRAVIX_SimDetach(sim));
  uint16_t value = 0;
  EXPECT_EQ(ERROR_DEVICE_REMOVED, CTR_8254Mode(slot, 0, 0, 0)) << "a failed write marks the slot removed";
  EXPECT_EQ(ERROR_DEVICE_REMOVED, Fetch(0, 0, value));
  EXPECT_EQ(0u, CTR_StopMeasuringPulseWidth(slot));
  EXPECT_FALSE(Slot(slot).CtrMonitorThread);

  ResetLibrary();
  slot = AttachCounters(kCtr5, GetParam(), &sim);
  ASSERT_EQ(0u, CTR_StartMeasuringPulseWidth(slot));
  ASSERT_EQ(0u, TRAVIX_CloseDevice(slot));
  EXPECT_EQ(0u, CTR_StopMeasuringPulseWidth(slot));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, CTR_StopMeasuringPulseWidth(slot));
}

// Unplugged under a running monitor, or its slot closed: the monitor ends by itself rather than
// polling a device that cannot answer; its records stay fetchable until it is stopped, and stop
// still frees it.
TEST_P(PulseWidthTest, MonitorEndsWhenItsDeviceIsGone) {
  auto ended = [this] {
    TCtrMonitorThread* monitor = Slot(slot).CtrMonitorThread.Get();
    for (int i = 0; i < 2000 && monitor->ExitCode() == STILL_ACTIVE; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return monitor->ExitCode() != STILL_ACTIVE;
  };
  HoldCounters();
  ASSERT_EQ(0u, CTR_StartMeasuringPulseWidth(slot));
  EXPECT_EQ(4321, FetchRecord(0, 2));
  ASSERT_EQ(0u, TRAVIX_SimDetach(sim));
  EXPECT_TRUE(ended()) << "unplugged";
  EXPECT_EQ(0u, CTR_StopMeasuringPulseWidth(slot));
  EXPECT_FALSE(Slot(slot).CtrMonitorThread);

  ResetLibrary();
  slot = AttachCounters(kCtr5, GetParam(), &sim);
  ASSERT_EQ(0u, CTR_StartMeasuringPulseWidth(slot));
  ASSERT_EQ(0u, TRAVIX_CloseDevice(slot));
  EXPECT_TRUE(ended()) << "slot closed";
  EXPECT_EQ(0u, CTR_StopMeasuringPulseWidth(slot));
}

INSTANTIATE_TEST_SUITE_P(DriverPaths, PulseWidthTest, testing::Values(kCy, kWin), PathName);

// A slot refilled by a device with more counters than its monitor measures: the counters beyond
// the records are refused rather than read past them.
TEST_F(CounterTest, MonitorOfASmallerDeviceInARefilledSlot) {
  uint32_t sim = 0;
  uint32_t slot = AttachCounters(kCtr1, kWin, &sim);
  ASSERT_EQ(0u, CTR_StartMeasuringPulseWidth(slot));
  ASSERT_EQ(0u, TRAVIX_SimDetach(sim));
  ASSERT_EQ(0u, TRAVIX_CloseDevice(slot));
  uint32_t bigger = AttachCounters(kCtr5, kWin);
  ASSERT_EQ(slot, bigger);
  uint16_t value = 0;
  EXPECT_EQ(487u, CTR_GetPulseWidthMeasurement(slot, 0, 7, &value));
  EXPECT_EQ(ERROR_NO_DATA_DETECTED, CTR_GetPulseWidthMeasurement(slot, 0, 2, &value));
  EXPECT_EQ(0u, CTR_StopMeasuringPulseWidth(slot));
}

}  // namespace
}  // namespace travix::test
