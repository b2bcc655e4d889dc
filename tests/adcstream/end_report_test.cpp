// What the start and the end of a continuous or ring acquisition report when the device fails
// them: a failed start request is the start's own result, and a failure of the end (a stop that
// fails, a device that leaves during it) is the end's, never 0 with the held bytes lost.
#include "adcstream/stream_fixture.h"

namespace travix::test {
namespace {

class StreamEndReportTest : public TStreamTest {};

// Each case runs for one stream kind on one driver path.
class StreamEndPathTest : public TStreamTest, public testing::WithParamInterface<std::tuple<TKind, uint32_t>> {
 protected:
  static TKind Kind() { return std::get<0>(GetParam()); }
  static uint32_t Path() { return std::get<1>(GetParam()); }
};

std::string KindAndPathName(const testing::TestParamInfo<std::tuple<TKind, uint32_t>>& info) {
  const char* kind = std::get<0>(info.param) == TKind::kRing ? "Ring" : "Callback";
  return std::string(kind) + "_" + (std::get<1>(info.param) == kCy ? "CyUSB" : "WinUSB");
}

uint32_t StartStream(TKind kind, uint32_t slot, TRecorder& recorder, uint32_t bufSize) {
  if (kind == TKind::kRing) return ADC_BulkContinuousRingStart(slot, bufSize * 4, bufSize / 512);
  return ADC_BulkContinuousCallbackStart(slot, bufSize, 2, recorder.Register(), TRecorder::Callback);
}

TEST_P(StreamEndPathTest, FailedStartRequestIsTheStartsResultAndLeavesNothing) {
  const TKind kind = Kind();
  const uint32_t path = Path();
  uint32_t sim = 0;
  uint32_t slot = AttachAdc(path, &sim);
  TRecorder recorder;
  ASSERT_EQ(0u, TRAVIX_SimFailNext(sim, 1, ERROR_IO_DEVICE));
  EXPECT_EQ(ERROR_IO_DEVICE, StartStream(kind, slot, recorder, 1024));
  EXPECT_FALSE(Slot(slot).ADCContAcqWorker);
  EXPECT_FALSE(Slot(slot).ADCContBufWorker);
  EXPECT_FALSE(Slot(slot).pRingAcqData);
  EXPECT_EQ(0u, recorder.Finals.load()) << "no stream ran, so no final call";
  EXPECT_EQ(ERROR_HANDLE_EOF, ADC_BulkContinuousEnd(slot, nullptr));
  EXPECT_EQ(0u, StartStream(kind, slot, recorder, 1024)) << "the device is free for the next start";
  EXPECT_EQ(0u, ADC_BulkContinuousEnd(slot, nullptr));
}

// Buffers of 64 KiB take the paced device about 65 ms each, so the end's stop request is the
// next transfer the fault meets (or the read under way, which is reported the same).
TEST_F(StreamEndReportTest, FailedStopRequestIsTheEndsResult) {
  for (TKind kind : {TKind::kCallback, TKind::kRing}) {
    SCOPED_TRACE(kind == TKind::kRing ? "ring" : "callback");
    uint32_t sim = 0;
    uint32_t slot = AttachAdc(kWin, &sim);
    TRecorder recorder;
    recorder.bCheckSequence = false;
    ASSERT_EQ(0u, StartStream(kind, slot, recorder, 65536));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(0u, TRAVIX_SimFailNext(sim, 1, ERROR_SEM_TIMEOUT));
    uint32_t status = 0xDEAD;
    const uint32_t code = ADC_BulkContinuousEnd(slot, &status);
    // A loaded machine may let the read under way end and the next one meet the fault before the
    // end begins: then the stream had failed already, which the status tells.
    EXPECT_EQ(ERROR_SEM_TIMEOUT, code ? code : status) << code << " " << status;
    EXPECT_FALSE(Slot(slot).ADCContAcqWorker) << "ended and freed all the same";
    EXPECT_EQ(ERROR_HANDLE_EOF, ADC_BulkContinuousEnd(slot, nullptr));
    ResetLibrary();
  }
}

TEST_P(StreamEndPathTest, DeviceLeavingDuringTheEndIsReported) {
  const TKind kind = Kind();
  const uint32_t path = Path();
  uint32_t sim = 0;
  uint32_t slot = AttachAdc(path, &sim);
  TRecorder recorder;
  recorder.bCheckSequence = false;
  ASSERT_EQ(0u, StartStream(kind, slot, recorder, 65536));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(0u, TRAVIX_SimUnplugAfter(sim, 1));
  EXPECT_EQ(ERROR_DEVICE_REMOVED, ADC_BulkContinuousEnd(slot, nullptr)) << "the held bytes are lost: not 0";
  EXPECT_FALSE(Slot(slot).ADCContAcqWorker);
  EXPECT_FALSE(Slot(slot).pRingAcqData);
  if (kind == TKind::kCallback) {
    EXPECT_EQ(1u, recorder.Finals.load());
  }
}

// The device leaves right after the stop request, so the request for the held byte count is
// the first to find it gone: on the CyUSB path that control read gets the driver's 1167, but the
// end reports a device that left during it as 1617, the slot removed, on either path. Slow
// buffers (64 KiB at 100,000 samples per second, about 330 ms) make sure the end has begun while
// the first read is under way, so the transfers after the fault are that read, then the stop.
TEST_P(StreamEndPathTest, DeviceGoneAtTheHeldCountIsRemoved) {
  const TKind kind = Kind();
  const uint32_t path = Path();
  uint32_t sim = 0;
  uint32_t slot = AttachAdc(path, &sim);
  ASSERT_EQ(0u, TRAVIX_SimAdcStreamMode(sim, TRAVIX_SIM_STREAM_PACED, 100000));
  TRecorder recorder;
  recorder.bCheckSequence = false;
  ASSERT_EQ(0u, StartStream(kind, slot, recorder, 65536));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(0u, TRAVIX_SimLogClear(sim));
  ASSERT_EQ(0u, TRAVIX_SimUnplugAfter(sim, 2));
  EXPECT_EQ(ERROR_DEVICE_REMOVED, ADC_BulkContinuousEnd(slot, nullptr));
  const std::vector<TLoggedTransfer> log = ReadSimLog(sim);
  ASSERT_EQ(3u, log.size()) << "the read under way, the stop, the held byte count";
  EXPECT_EQ(0u, log[1].Transfer.result) << "the stop reached the device";
  EXPECT_EQ(0xC0, log[2].Transfer.requestType);
  EXPECT_EQ(0xBC, log[2].Transfer.request);
  EXPECT_EQ(ERROR_DEVICE_NOT_CONNECTED, log[2].Transfer.result) << "the held byte count found it gone";
  EXPECT_TRUE(Slot(slot).bDeviceWasHere) << "removed";
  EXPECT_FALSE(Slot(slot).bGotHandle);
  EXPECT_FALSE(Slot(slot).ADCContAcqWorker);
  EXPECT_FALSE(Slot(slot).pRingAcqData);
  EXPECT_EQ(ERROR_DEVICE_REMOVED, ADC_BulkContinuousEnd(slot, nullptr)) << "nothing left to end";
}

INSTANTIATE_TEST_SUITE_P(KindsAndPaths, StreamEndPathTest,
                         testing::Combine(testing::Values(TKind::kCallback, TKind::kRing), testing::Values(kCy, kWin)),
                         KindAndPathName);

}  // namespace
}  // namespace travix::test
