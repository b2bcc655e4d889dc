// The simulated devices' clock: its modes and codes, the driver's time-out on a virtual clock,
// and a paced stream's FIFO that overruns exactly where the clock says.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "protocol/stream_requests.h"
#include "sim/sim_client.h"
#include "support/eventually.h"

namespace travix::test {
namespace {

using TBytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kSecond = 1'000'000'000;
constexpr uint32_t kAdc = 0x8040;
constexpr uint64_t kFifoSamples = (1u << 20) / 2;

uint64_t ClockNow() {
  uint64_t ns = 0;
  EXPECT_EQ(0u, TRAVIX_SimClockNow(&ns));
  return ns;
}

class SimClockTest : public TSimHostTest {};

TEST_F(SimClockTest, ModesCodesAndAClockThatNeverGoesBack) {
  EXPECT_EQ(uint32_t(ERROR_INVALID_FUNCTION), TRAVIX_SimClockAdvance(1)) << "real time moves by itself";
  EXPECT_EQ(uint32_t(ERROR_INVALID_PARAMETER), TRAVIX_SimClockVirtual(3));
  EXPECT_EQ(uint32_t(ERROR_INVALID_PARAMETER), TRAVIX_SimClockNow(nullptr));

  const uint64_t real = ClockNow();
  ASSERT_EQ(0u, TRAVIX_SimClockVirtual(TRAVIX_SIM_CLOCK_STEPPED));
  const uint64_t start = ClockNow();
  EXPECT_GE(start, real);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(start, ClockNow()) << "a stepped clock stands still";
  ASSERT_EQ(0u, TRAVIX_SimClockAdvance(5000));
  EXPECT_EQ(start + 5000, ClockNow());
  ASSERT_EQ(0u, TRAVIX_SimClockAdvance(0));
  EXPECT_EQ(start + 5000, ClockNow());
  EXPECT_EQ(uint32_t(ERROR_INVALID_PARAMETER), TRAVIX_SimClockAdvance(UINT64_MAX));

  // Far ahead of real time, then back to real time: it goes on from there.
  ASSERT_EQ(0u, TRAVIX_SimClockAdvance(3600 * kSecond));
  const uint64_t ahead = ClockNow();
  ASSERT_EQ(0u, TRAVIX_SimClockVirtual(TRAVIX_SIM_CLOCK_REAL));
  EXPECT_GE(ClockNow(), ahead);
  EXPECT_LT(ClockNow(), ahead + 10 * kSecond);

  ASSERT_EQ(0u, TRAVIX_SimClockVirtual(TRAVIX_SIM_CLOCK_FREE));
  EXPECT_EQ(uint32_t(ERROR_INVALID_FUNCTION), TRAVIX_SimClockAdvance(1)) << "a free clock moves by itself";
  ASSERT_EQ(0u, TRAVIX_SimReset());
  EXPECT_EQ(uint32_t(ERROR_INVALID_FUNCTION), TRAVIX_SimClockAdvance(1)) << "the reset is back on real time";
}

// The driver's time-out of a read that finds nothing runs on the device's clock.
TEST_F(SimClockTest, TheDriverTimeOutFollowsTheSteppedClock) {
  const uint32_t sim = AttachSim(0x8001, TRAVIX_SIM_PATH_WINUSB);
  ASSERT_EQ(0u, TRAVIX_SimSetInWait(sim, 1000));
  ASSERT_EQ(0u, TRAVIX_SimClockVirtual(TRAVIX_SIM_CLOCK_STEPPED));
  TSimClient client(sim);
  auto read = std::async(std::launch::async, [&] { return client.Bulk(0x86, TBytes(4)).Code; });
  EXPECT_EQ(std::future_status::timeout, read.wait_for(200ms)) << "real time does not end it";
  ASSERT_EQ(0u, TRAVIX_SimClockAdvance(999 * kMs));
  EXPECT_EQ(std::future_status::timeout, read.wait_for(50ms)) << "a millisecond short";
  ASSERT_EQ(0u, TRAVIX_SimClockAdvance(1 * kMs));
  if (read.wait_for(10s) != std::future_status::ready) {
    ADD_FAILURE() << "the time-out did not come with the clock";
    TRAVIX_SimDetach(sim);
  }
  EXPECT_EQ(uint32_t(ERROR_SEM_TIMEOUT), read.get());
}

// On the free clock a minute's time-out is over at once, and the clock shows exactly a minute.
TEST_F(SimClockTest, TheFreeClockJumpsToTheTimeOut) {
  const uint32_t sim = AttachSim(0x8001, TRAVIX_SIM_PATH_CYUSB);
  ASSERT_EQ(0u, TRAVIX_SimSetInWait(sim, 60'000));
  TSimClient client(sim);
  ASSERT_EQ(0u, TRAVIX_SimClockVirtual(TRAVIX_SIM_CLOCK_FREE));
  const uint64_t start = ClockNow();
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(uint32_t(ERROR_SEM_TIMEOUT), client.Bulk(0x86, TBytes(4)).Code);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 30s);
  EXPECT_EQ(start + 60 * kSecond, ClockNow());
}

// A paced stream nobody reads: its FIFO keeps the newest samples and drops the rest, exactly as
// many as the clock says, on every run. Then a reader that keeps up loses nothing more.
TEST_F(SimClockTest, AnUnreadPacedStreamOverrunsWhereTheClockSays) {
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    TRAVIX_SimReset();
    const uint32_t sim = AttachSim(kAdc, TRAVIX_SIM_PATH_WINUSB);
    ASSERT_EQ(0u, TRAVIX_SimAdcStreamMode(sim, TRAVIX_SIM_STREAM_PACED, 1e6));
    ASSERT_EQ(0u, TRAVIX_SimSetInWait(sim, 5000));
    ASSERT_EQ(0u, TRAVIX_SimClockVirtual(TRAVIX_SIM_CLOCK_STEPPED));
    TSimClient client(sim);
    const TBytes start(std::begin(kStreamStartData), std::end(kStreamStartData));
    ASSERT_EQ(0u, client.Control(0x40, kStreamRequest, 0, 0, 4, start).Code);
    ASSERT_EQ(0u, TRAVIX_SimClockAdvance(2 * kSecond));

    TTravixSimAdcStream status{};
    ASSERT_EQ(0u, TRAVIX_SimAdcStreamStatus(sim, &status));
    EXPECT_EQ(2'000'000 - kFifoSamples, status.samplesDropped);
    EXPECT_EQ(kFifoSamples * 2, status.heldBytes);
    TOutcome first = client.Bulk(0x86, TBytes(4));
    ASSERT_EQ(0u, first.Code);
    EXPECT_EQ((2'000'000 - kFifoSamples) % 65535, first.Data[0] | first.Data[1] << 8) << "the oldest kept";

    // A reader on its own thread, block by block, while the clock moves a second in one call.
    // The clock waits for readers it has seen (this thread's own read does not count: it cannot
    // read while it advances), so the step comes once the reader has taken the first blocks.
    std::atomic<bool> bStop{false};
    std::thread reader([&] {
      while (!bStop && client.Bulk(0x86, TBytes(65536)).Code == 0) {
      }
    });
    EXPECT_TRUE(Eventually([&] {
      TRAVIX_SimAdcStreamStatus(sim, &status);
      return status.heldBytes < 65536u;
    }));
    ASSERT_EQ(0u, TRAVIX_SimClockAdvance(kSecond));
    ASSERT_EQ(0u, TRAVIX_SimAdcStreamStatus(sim, &status));
    EXPECT_EQ(2'000'000 - kFifoSamples, status.samplesDropped) << "nothing more lost";
    EXPECT_LT(status.heldBytes, 65536u) << "the reader kept up";
    bStop = true;
    TRAVIX_SimDetach(sim);
    reader.join();
  }
}

}  // namespace
}  // namespace travix::test
