// Streams through libusb: a bulk acquisition, a continuous acquisition, a DAC stream, and an
// unplug in the middle of a stream.
#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "adcstream/stream_fixture.h"
#include "core/device_table.h"
#include "libusb/libusb_fixture.h"

namespace travix::test {
namespace {

constexpr double kRate = 100000;  // samples per second: the emulated bus moves tens of MB/s

// The emulated bus is slower than the simulator's own path.
constexpr int kBusSeconds = 20;

class TLibusbStream : public TLibusbTest {
 protected:
  // Ends a continuous stream that a failed ASSERT left running, before the base class takes down
  // its own part. The result is ignored because a test that got through has no such stream left to
  // end.
  void TearDown() override {
    ADC_BulkContinuousEnd(0, nullptr);
    TLibusbTest::TearDown();
  }
};

TEST_F(TLibusbStream, BulkAcquisitionFillsTheBufferInOrder) {
  uint32_t sim = PlugReady(0x8040);
  std::vector<uint8_t> samples(300000);  // several reads of several transfers each
  // i * 7 alone repeats every 256 bytes, so two swapped blocks could look right. The i / 251 term
  // shifts each stretch: byte 0 is 0, while byte 256 is 1792 + 1, which is 1 in eight bits.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 7 + i / 251);
  ASSERT_EQ(0u, TRAVIX_SimBulkInPush(sim, 0x86, samples.data(), uint32_t(samples.size())));
  std::vector<uint8_t> buffer(samples.size() + 2, 0xEE);
  ASSERT_EQ(0u, ADC_BulkAcquire(0, uint32_t(samples.size()), buffer.data()));
  // Starts at 1 so that an untouched value cannot pass for a finished read. The wait also stops on
  // an error code, which the next assertion then reports instead of a time-out.
  uint32_t left = 1;
  ASSERT_TRUE(Eventually([&] { return ADC_BulkPoll(0, &left) != 0 || left == 0; }, kBusSeconds));
  ASSERT_EQ(0u, ADC_BulkPoll(0, &left));
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), buffer.begin()));
  EXPECT_EQ(0xEE, buffer[samples.size()]) << "nothing written past the count";
}

TEST_F(TLibusbStream, ContinuousAcquisitionKeepsTheRunningSampleNumber) {
  uint32_t sim = PlugReady(0x8040);
  ASSERT_EQ(0u, TRAVIX_SimAdcStreamMode(sim, TRAVIX_SIM_STREAM_PACED, kRate));
  TRecorder recorder;
  ASSERT_EQ(0u, ADC_BulkContinuousCallbackStart(0, 1024, 4, recorder.Register(), TRecorder::Callback));
  // 64 KiB is 32768 two-byte samples, about a third of a second at kRate, spread over many of the
  // 1024-byte buffers.
  ASSERT_TRUE(Eventually([&] { return recorder.Bytes.load() >= 64 * 1024; }, kBusSeconds));
  uint32_t status = 0xDEAD;
  ASSERT_EQ(0u, ADC_BulkContinuousEnd(0, &status));
  EXPECT_EQ(0u, status);
  EXPECT_TRUE(recorder.WholeSequence()) << "first gap at sample " << recorder.FirstGap;
  EXPECT_EQ(1u, recorder.Finals.load());
}

// The read in flight would take minutes to fill: the end cancels it, keeps what it received and
// collects the rest from the device, in order.
TEST_F(TLibusbStream, SlowStreamEndsPromptlyWithEverySample) {
  uint32_t sim = PlugReady(0x8040);
  ASSERT_EQ(0u, TRAVIX_SimAdcStreamMode(sim, TRAVIX_SIM_STREAM_PACED, 256));
  constexpr uint32_t kBufferBytes = 256 * 512;  // 256 s of samples
  TRecorder recorder;
  ASSERT_EQ(0u, ADC_BulkContinuousCallbackStart(0, kBufferBytes, 2, recorder.Register(), TRecorder::Callback));
  // At 256 samples a second this lets about 384 arrive, well above the 256 asked for below and far
  // below the 65536 that fill one buffer.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  uint32_t status = 0xDEAD;
  // The end runs on its own thread so that the test can time it.
  auto ended = std::async(std::launch::async, [&] { return ADC_BulkContinuousEnd(0, &status); });
  if (ended.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "the end waited for the read in flight to fill";
    // A future from std::async blocks until its call returns, so a late end would hang the test.
    // Pushing a whole buffer completes the read and lets get() below come back.
    std::vector<uint8_t> fill(kBufferBytes);
    TRAVIX_SimBulkInPush(sim, 0x86, fill.data(), kBufferBytes);
  }
  ASSERT_EQ(0u, ended.get());
  EXPECT_EQ(0u, status);
  TTravixSimAdcStream device{};
  ASSERT_EQ(0u, TRAVIX_SimAdcStreamStatus(sim, &device));
  EXPECT_EQ(0u, device.heldBytes);
  EXPECT_GE(device.samplesSent, 256u);
  // With nothing held back in the device, every two-byte sample it sent must have reached the
  // callback, those received by the cancelled read included.
  EXPECT_EQ(device.samplesSent * 2, recorder.Bytes.load());
  EXPECT_TRUE(recorder.WholeSequence()) << "first gap at sample " << recorder.FirstGap;
  EXPECT_EQ(1u, recorder.Finals.load());
  EXPECT_FALSE(recorder.bDataAfterFinal);
}

TEST_F(TLibusbStream, UnplugMidStreamGivesRemovedWithoutAHang) {
  uint32_t sim = PlugReady(0x8040);
  ASSERT_EQ(0u, TRAVIX_SimAdcStreamMode(sim, TRAVIX_SIM_STREAM_PACED, kRate));
  TRecorder recorder;
  ASSERT_EQ(0u, ADC_BulkContinuousCallbackStart(0, 1024, 2, recorder.Register(), TRecorder::Callback));
  // Three data calls show that the stream is running before the device goes away.
  ASSERT_TRUE(Eventually([&] { return recorder.DataCalls.load() >= 3; }, kBusSeconds));
  ASSERT_EQ(0u, TRAVIX_SimDetach(sim));  // the bus loses it as a cable pulled out would
  ASSERT_TRUE(Eventually([&] { return recorder.Finals.load() == 1; }, kBusSeconds)) << "the reader ended";
  // Starts at 0, unlike the 0xDEAD elsewhere, because here the call must replace it with an error.
  uint32_t status = 0;
  EXPECT_EQ(ERROR_DEVICE_REMOVED, ADC_BulkContinuousEnd(0, &status));
  EXPECT_EQ(ERROR_DEVICE_REMOVED, status);
  EXPECT_TRUE(recorder.WholeSequence());
  uint8_t line = 0;
  EXPECT_EQ(ERROR_DEVICE_REMOVED, DIO_Read8(0, 0, &line)) << "the slot stays removed";
}

TEST_F(TLibusbStream, DacStreamWritesEverySampleThroughTheOutPipe) {
  uint32_t sim = PlugReady(0x4001);
  std::vector<uint16_t> samples(40000);
  // The ramp wraps every 4096 samples: sample 4095 is 0x0FFF and sample 4096 is 0 again.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint16_t(i & 0x0FFF);
  double rate = 7000.0;
  ASSERT_EQ(0u, DACOutputProcess(0, &rate, uint32_t(samples.size()), samples.data()));
  // Eight spare places let surplus samples show up as a longer vector. The size goes in as room in
  // bytes (80016) and comes back as the bytes taken, 80000 for 40000 samples.
  std::vector<uint16_t> received(samples.size() + 8);
  uint32_t size = uint32_t(received.size() * 2);
  ASSERT_EQ(0u, TRAVIX_SimBulkOutTake(sim, 0x02, received.data(), &size));
  received.resize(size / 2);
  EXPECT_EQ(samples, received);
}

}  // namespace
}  // namespace travix::test
