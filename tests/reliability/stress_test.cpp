// Several threads of mixed calls on one device, each keeping to its own calls as the header's
// threading rules ask, while another thread reloads the device links, unplugs the device and
// plugs it in again. Every call must come back with a code, and under ThreadSanitizer (CI runs
// the suite so) no race may be reported. Bounded to a few seconds.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "adcstream/stream_fixture.h"

namespace travix::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kStressTime = 3s;

class StressTest : public TStreamTest {
 protected:
  // Runs `body` over and over on its own thread until Stop(); counts the rounds.
  void Spawn(std::function<void()> body) {
    Threads.emplace_back([this, body = std::move(body)] {
      while (!bStop.load()) {
        body();
        Rounds.fetch_add(1);
      }
    });
  }
  void Stop() {
    bStop = true;
    for (std::thread& thread : Threads) thread.join();
    Threads.clear();
  }
  void TearDown() override {
    if (!Threads.empty()) Stop();
    TStreamTest::TearDown();
  }

  std::atomic<bool> bStop{false};
  std::atomic<uint64_t> Rounds{0};
  std::vector<std::thread> Threads;
};

// The stress streams' callback. A refill may tear a stream down while its thread still delivers,
// after its starter's end found nothing to end, so it touches nothing that thread owns.
std::atomic<uint64_t> StressBytes{0};
void CountBytes(uint16_t*, uint32_t BufSize, uint32_t, uint32_t) { StressBytes.fetch_add(BufSize); }

void PlugInPaced(uint32_t* sim) {
  ASSERT_EQ(0u, TRAVIX_SimAttach(kAdcProduct, kWin, 0x5A5A, "", sim));
  ASSERT_EQ(0u, TRAVIX_SimAdcStreamMode(*sim, TRAVIX_SIM_STREAM_PACED, kTestRate));
}

TEST_F(StressTest, MixedCallsWhileTheDeviceIsReloadedUnpluggedAndReattached) {
  uint32_t sim = 0;
  const uint32_t slot = AttachAdc(kWin, &sim);
  ASSERT_EQ(0u, slot);
  // Where bulk acquisitions write: it outlives every worker, whichever thread started it.
  static std::vector<uint16_t> bulkTarget(4096);
  const std::vector<uint8_t> block = ConfigBlock(0, 3, 0, 0);

  Spawn([&] {
    uint8_t bytes[2] = {0x5A, 0xA5};
    DIO_WriteAll(slot, bytes);
    DIO_ReadAll(slot, bytes);
  });
  Spawn([&] {
    uint16_t value = 0;
    CTR_8254Mode(slot, 0, 0, 2);
    CTR_8254Read(slot, 0, 0, &value);
  });
  Spawn([&] {
    uint32_t pid = 0, nameSize = 40, dio = 0, counters = 0;
    char name[41] = {};
    QueryDeviceInfo(slot, &pid, &nameSize, name, &dio, &counters);
  });
  Spawn([&] {
    uint16_t counts[16];
    ADC_GetScan(slot, counts);
  });
  Spawn([&] {
    uint32_t left = 0;
    if (ADC_BulkPoll(slot, &left) != 0 || left == 0)
      ADC_BulkAcquire(slot, uint32_t(bulkTarget.size() * 2), bulkTarget.data());
  });
  Spawn([&] {
    if (ADC_BulkContinuousCallbackStart(slot, 1024, 2, 0, CountBytes) == 0) {
      std::this_thread::sleep_for(3ms);
      ADC_BulkContinuousEnd(slot, nullptr);
    }
    if (ADC_BulkContinuousRingStart(slot, 8192, 0) == 0) {
      std::this_thread::sleep_for(5ms);
      ADC_BulkContinuousEnd(slot, nullptr);
    }
  });
  Spawn([&] {
    std::vector<double> volts(4 * 256);
    uint32_t scans = 256;
    if (ADC_ReadData(slot, const_cast<uint8_t*>(block.data()), &scans, volts.data(), 0.02) == ERROR_NOT_SUPPORTED)
      std::this_thread::sleep_for(1ms);
  });

  // The chaos: reloads, an unplug, a new device in its place. On a loaded machine it goes on past
  // the planned time until enough cycles and calls have met, within a bound that only a hang
  // reaches.
  const auto start = std::chrono::steady_clock::now();
  const auto until = start + kStressTime;
  const auto giveUp = start + std::chrono::seconds(60);
  uint32_t cycles = 0;
  auto enough = [&] { return std::chrono::steady_clock::now() >= until && cycles > 3 && Rounds.load() > 100; };
  while (!enough() && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(0u, TRAVIX_ReloadDeviceLinks());
    std::this_thread::sleep_for(40ms);
    ASSERT_EQ(0u, TRAVIX_SimUnplugAfter(sim, 0));
    std::this_thread::sleep_for(10ms);
    PlugInPaced(&sim);
    EXPECT_EQ(0u, TRAVIX_ReloadDeviceLinks());
    ++cycles;
  }
  Stop();
  EXPECT_GT(cycles, 3u);
  EXPECT_GT(Rounds.load(), 100u) << "the calls ran meanwhile";

  // The slot is whole afterwards: the device answers and a stream runs and ends cleanly.
  ASSERT_EQ(0u, TRAVIX_ReloadDeviceLinks());
  uint32_t pid = 0;
  EXPECT_EQ(0u, QueryDeviceInfo(slot, &pid, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(kAdcProduct, pid);
  TRecorder recorder;
  ASSERT_EQ(0u, ADC_BulkContinuousCallbackStart(slot, 1024, 2, recorder.Register(), TRecorder::Callback));
  EXPECT_TRUE(Eventually([&] { return recorder.DataCalls.load() > 2; }));
  EXPECT_EQ(0u, ADC_BulkContinuousEnd(slot, nullptr));
  EXPECT_EQ(1u, recorder.Finals.load());
}

}  // namespace
}  // namespace travix::test
