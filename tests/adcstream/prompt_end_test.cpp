// Ending a slow stream: the end cancels the bulk read in flight instead of waiting for it to
// fill, and still delivers every sample the device made, in order, before the final call.
#include <future>
#include <memory>

#include "families/adcstream/ring.h"
#include "adcstream/stream_fixture.h"
#include "core/transport.h"

namespace travix::test {
namespace {

// One scan a second of 16 channels with 16 conversions each: 256 samples, one bulk packet.
constexpr double kSlowRate = 256;
constexpr uint32_t kBufferBytes = 256 * 512;  // 256 scans: the read would fill in 256 s
constexpr uint64_t kRunForNs = 1'500'000'000;  // on the stepped clock
// Generous for a loaded CI machine; the read in flight alone would take minutes.
constexpr auto kEndBound = std::chrono::seconds(5);

struct TCase {
  const char* Name;
  uint32_t Path;
  TKind Kind;
};

void PrintTo(const TCase& c, std::ostream* out) { *out << c.Name; }

class PromptEndTest : public TStreamTest, public testing::WithParamInterface<TCase> {
 protected:
  // Ends the stream within kEndBound, or fails; a read left waiting is then fed a buffer's
  // worth, so that the test ends either way.
  uint32_t EndWithinBound(uint32_t slot, uint32_t sim, uint32_t* status) {
    auto ended = std::async(std::launch::async, [&] { return ADC_BulkContinuousEnd(slot, status); });
    if (ended.wait_for(kEndBound) != std::future_status::ready) {
      ADD_FAILURE() << "the end waited for the read in flight to fill";
      std::vector<uint8_t> fill(kBufferBytes);
      TRAVIX_SimBulkInPush(sim, 0x86, fill.data(), uint32_t(fill.size()));
    }
    return ended.get();
  }
};

TEST_P(PromptEndTest, EndsPromptlyWithEverySampleInOrderBeforeTheFinalCall) {
  uint32_t sim = 0;
  const uint32_t slot = AttachAdc(GetParam().Path, &sim);
  ASSERT_EQ(0u, TRAVIX_SimAdcStreamMode(sim, TRAVIX_SIM_STREAM_PACED, kSlowRate));
  ASSERT_EQ(0u, TRAVIX_SimClockVirtual(TRAVIX_SIM_CLOCK_STEPPED));
  TRecorder recorder;
  std::shared_ptr<TRingAcqData> ring;
  if (GetParam().Kind == TKind::kRing) {
    ASSERT_EQ(0u, ADC_BulkContinuousRingStart(slot, 2 * kBufferBytes, kBufferBytes / 512));
    ring = Slot(slot).pRingAcqData.Share();
  } else {
    ASSERT_EQ(0u, ADC_BulkContinuousCallbackStart(slot, kBufferBytes, 2, recorder.Register(), TRecorder::Callback));
  }
  ASSERT_EQ(0u, TRAVIX_SimClockAdvance(kRunForNs));
  TRAVIX_SimLogClear(sim);
  uint32_t status = 0xDEAD;
  ASSERT_EQ(0u, EndWithinBound(slot, sim, &status));
  EXPECT_EQ(0u, status);

  const TTravixSimAdcStream device = SimStatus(sim);
  EXPECT_FALSE(device.running);
  EXPECT_EQ(0u, device.heldBytes) << "nothing left in the device";
  EXPECT_EQ(0u, device.samplesDropped);
  EXPECT_GE(device.samplesSent, uint64_t(kSlowRate)) << "at least the first second's samples";
  if (ring) {
    ASSERT_TRUE(ring->bEnded.load()) << "the final call came";
    ASSERT_EQ(device.samplesSent, ring->SamplesWritten.load());
    for (uint64_t i = 0; i < device.samplesSent; ++i) ASSERT_EQ(i, ring->RingBuffer[i]) << "sample " << i;
  } else {
    EXPECT_EQ(device.samplesSent * 2, recorder.Bytes.load()) << "every sample, once";
    EXPECT_TRUE(recorder.WholeSequence()) << "first gap at sample " << recorder.FirstGap;
    EXPECT_EQ(1u, recorder.Finals.load());
    EXPECT_FALSE(recorder.bDataAfterFinal);
  }

  // The read in flight ended cancelled with whole packets, before the stop and the count of
  // the bytes held; those were read last.
  auto log = ReadSimLog(sim);
  ASSERT_GE(log.size(), 4u);
  const TTravixSimTransfer& cancelled = log[0].Transfer;
  EXPECT_EQ(1u, cancelled.kind);
  EXPECT_EQ(uint32_t(ERROR_OPERATION_ABORTED), cancelled.result);
  EXPECT_EQ(0u, cancelled.bytesTransferred % 512);
  EXPECT_EQ((std::vector<uint8_t>{2, 0, 2, 0}), log[1].Data) << "then the stop";
  EXPECT_EQ(0xC0, log[2].Transfer.requestType);
  EXPECT_EQ(0xBC, log[2].Transfer.request);
  for (size_t i = 3; i < log.size(); ++i) {
    EXPECT_EQ(1u, log[i].Transfer.kind);
    EXPECT_EQ(0u, log[i].Transfer.result);
  }
}

INSTANTIATE_TEST_SUITE_P(DriverPaths, PromptEndTest,
                         testing::Values(TCase{"CyUsbCallback", kCy, TKind::kCallback},
                                         TCase{"WinUsbCallback", kWin, TKind::kCallback},
                                         TCase{"CyUsbRing", kCy, TKind::kRing},
                                         TCase{"WinUsbRing", kWin, TKind::kRing}),
                         [](const testing::TestParamInfo<TCase>& info) { return info.param.Name; });

// The transport's abort on both driver paths: a waiting read ends with 995 and the whole
// packets it holds; a read started afterwards waits as before; another device is out of reach.
class PipeAbortTest : public TStreamTest, public testing::WithParamInterface<uint32_t> {};

TEST_P(PipeAbortTest, AbortEndsOnlyTheReadsPendingOnTheDevicesPipe) {
  uint32_t sim = 0;
  const uint32_t slot = AttachAdc(GetParam(), &sim);
  ASSERT_EQ(0u, TRAVIX_SimAdcStreamMode(sim, TRAVIX_SIM_STREAM_PACED, 1000));
  ASSERT_EQ(0u, TRAVIX_SimClockVirtual(TRAVIX_SIM_CLOCK_STEPPED));
  uint8_t start[4] = {7, 0, 0, 1};
  ASSERT_EQ(0u, GenericVendorWrite(slot, 0xBC, 0, 0, 4, start));
  const TSlotDevice device = CurrentSlotDevice(slot);
  std::vector<uint16_t> samples(100000);  // 100 s of samples
  uint32_t got = 0;
  auto read = std::async(std::launch::async, [&] {
    return KBX_GenericBulkIn(slot, 0x86, samples.data(), uint32_t(samples.size() * 2), &got);
  });
  ASSERT_EQ(std::future_status::timeout, read.wait_for(std::chrono::milliseconds(50)));
  ASSERT_EQ(0u, TRAVIX_SimClockAdvance(700'000'000));
  ASSERT_EQ(0u, AbortPipe(slot, device, 0x86));
  ASSERT_EQ(std::future_status::ready, read.wait_for(std::chrono::seconds(5)));
  EXPECT_EQ(uint32_t(ERROR_OPERATION_ABORTED), read.get());
  EXPECT_EQ(1024u, got) << "700 samples made by then: two whole packets of 256";
  for (uint32_t i = 0; i < got / 2; ++i) ASSERT_EQ(i, samples[i]);

  // Not sticky: the next read gets the rest in order once it is due.
  const uint32_t next = samples[got / 2 - 1] + 1u;
  auto more = std::async(std::launch::async, [&] { return KBX_GenericBulkIn(slot, 0x86, samples.data(), 512, &got); });
  ASSERT_EQ(0u, TRAVIX_SimClockAdvance(100'000'000));
  ASSERT_EQ(std::future_status::ready, more.wait_for(std::chrono::seconds(5)));
  ASSERT_EQ(0u, more.get());
  EXPECT_EQ(512u, got);
  EXPECT_EQ(next, samples[0]);
  EXPECT_EQ(ERROR_DEVICE_REMOVED, AbortPipe(slot, device ^ 1, 0x86)) << "another device: nothing reached";
  EXPECT_TRUE(Slot(slot).bOpen) << "and the slot is left as it was";
}

INSTANTIATE_TEST_SUITE_P(DriverPaths, PipeAbortTest, testing::Values(kCy, kWin),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                           return info.param == kCy ? "CyUsb" : "WinUsb";
                         });

}  // namespace
}  // namespace travix::test
