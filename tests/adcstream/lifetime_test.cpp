// The stream objects of a slot while other threads use them: an end, a start or a refill never
// frees what a poll, a scan's busy check or ADC_ReadData on another thread still uses, and
// ADC_ReadData never reads outside the ring. Run under the sanitizers, these show the faults.
#include <atomic>
#include <thread>

#include "families/adcstream/ring.h"
#include "adcstream/stream_fixture.h"

namespace travix::test {
namespace {

class StreamLifetimeTest : public TStreamTest {};

// Runs `body` on a thread until the scope ends.
class TBackground {
 public:
  explicit TBackground(std::function<void()> body)
      : Thread([this, body = std::move(body)] {
          while (!bStop.load()) body();
        }) {}
  ~TBackground() {
    bStop = true;
    Thread.join();
  }

 private:
  std::atomic<bool> bStop{false};
  std::thread Thread;
};

// A poll and the busy check of the scans on other threads while finished bulk acquisitions make way for
// continuous ones: the start frees the finished worker only once no poll holds it.
TEST_F(StreamLifetimeTest, PollsAndScansMeetWholeWorkersWhileStartsFreeThem) {
  uint32_t sim = 0;
  uint32_t slot = AttachAdc(kWin, &sim);
  ASSERT_EQ(0u, TRAVIX_SimSetInWait(sim, 5000));  // a read waits for the samples it asks for
  std::atomic<uint32_t> strangePoll{0}, strangeScan{0};
  TBackground poller([&] {
    uint32_t left = 0;
    uint32_t code = ADC_BulkPoll(slot, &left);
    if (code != 0 && code != ERROR_FILE_NOT_FOUND) strangePoll = code;
    std::this_thread::yield();
  });
  // The busy check alone (a null output is refused after it), so no scan takes the pipe.
  TBackground scanner([&] {
    uint32_t code = ADC_GetImmediate(slot, 0, nullptr);
    if (code != ERROR_NOACCESS && code != ERROR_TOO_MANY_OPEN_FILES) strangeScan = code;
    std::this_thread::yield();
  });
  std::vector<uint16_t> samples(512);
  const std::vector<uint8_t> pushed = SampleBytes(samples);
  for (int round = 0; round < 30; ++round) {
    ASSERT_EQ(0u, TRAVIX_SimBulkInPush(sim, 0x86, pushed.data(), uint32_t(pushed.size())));
    ASSERT_EQ(0u, ADC_BulkAcquire(slot, uint32_t(samples.size() * 2), samples.data()));
    ASSERT_TRUE(Eventually([&] {
      uint32_t left = 1;
      return ADC_BulkPoll(slot, &left) == 0 && left == 0;
    }));
    TRecorder recorder;
    ASSERT_EQ(0u, ADC_BulkContinuousCallbackStart(slot, 1024, 2, recorder.Register(), TRecorder::Callback));
    EXPECT_EQ(0u, ADC_BulkContinuousEnd(slot, nullptr));
  }
  EXPECT_EQ(0u, strangePoll.load());
  EXPECT_EQ(0u, strangeScan.load());
}

// A reader in ADC_ReadData (waiting, or taking scans) while another thread ends the ring: the
// final call wakes it, and the ring and its semaphore live until it has returned.
TEST_F(StreamLifetimeTest, ReaderInReadDataOutlivesTheEnd) {
  uint32_t sim = 0;
  uint32_t slot = AttachAdc(kWin, &sim);
  const std::vector<uint8_t> block = ConfigBlock(0, 3, 0, 0);
  std::atomic<uint32_t> strange{0};
  TBackground reader([&] {
    std::vector<double> volts(4 * 4096);
    uint32_t scans = 4096;
    uint32_t code = ADC_ReadData(slot, const_cast<uint8_t*>(block.data()), &scans, volts.data(), 5.0);
    if (code != 0 && code != ERROR_TIMEOUT && code != ERROR_INVALID_DATA && code != ERROR_NOT_SUPPORTED)
      strange = code;
    if (code == ERROR_NOT_SUPPORTED) std::this_thread::yield();
  });
  for (int round = 0; round < 30; ++round) {
    ASSERT_EQ(0u, ADC_BulkContinuousRingStart(slot, 8192, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 7));
    EXPECT_EQ(0u, ADC_BulkContinuousEnd(slot, nullptr));
  }
  EXPECT_EQ(0u, strange.load());
}

// The writer may lap the reader (even twice) between the lap check and the count of written
// samples; the reader then sees more samples ready than the ring holds. That is an overrun,
// never a read past the ring's end. The counts are set here as that moment leaves them, with
// the reader one scan into the ring so the take would run on past its end.
TEST_F(StreamLifetimeTest, ReadyCountBeyondTheRingIsAnOverrunNotAReadPastIt) {
  uint32_t sim = 0;
  uint32_t slot = AttachAdc(kWin, &sim);
  ASSERT_EQ(0u, TRAVIX_SimAdcStreamMode(sim, TRAVIX_SIM_STREAM_SILENT, 0));
  ASSERT_EQ(0u, TRAVIX_SimSetInWait(sim, 0));
  ASSERT_EQ(0u, ADC_BulkContinuousRingStart(slot, 8192, 0));
  TRingAcqData& ring = *Slot(slot).pRingAcqData.Get();
  ASSERT_TRUE(Eventually([&] { return ring.bEnded.load(); })) << "the silent device ends the reading";
  const uint64_t length = ring.RingBuffer.size();
  const std::vector<uint8_t> block = ConfigBlock(0, 3, 0, 0);
  for (double timeout : {0.0, 0.01}) {
    SCOPED_TRACE(timeout);
    ring.WriteReserved = ring.SamplesWritten = ring.SamplesRead + 4;
    std::vector<double> volts(2 * length + 64);  // room for more scans than the ring holds
    uint32_t scans = 1;
    ASSERT_EQ(0u, ADC_ReadData(slot, const_cast<uint8_t*>(block.data()), &scans, volts.data(), 0.0));
    ASSERT_EQ(1u, scans);
    ring.WriteReserved = ring.SamplesRead + length;           // the lap check passes...
    ring.SamplesWritten = ring.SamplesRead + 2 * length + 8;  // ...and the count read after it has moved on
    scans = uint32_t((2 * length + 8) / 4);
    EXPECT_EQ(ERROR_INVALID_DATA,
              ADC_ReadData(slot, const_cast<uint8_t*>(block.data()), &scans, volts.data(), timeout));
    EXPECT_EQ(0u, scans);
  }
}

}  // namespace
}  // namespace travix::test
