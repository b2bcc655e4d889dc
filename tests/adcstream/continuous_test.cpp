// Continuous acquisition through the simulated device: delivery order, the pool, the final
// call, the start and end rules, the device requests and how failures end a stream.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "families/adcstream/cont_buf.h"
#include "adcstream/stream_fixture.h"

namespace travix::test {
namespace {

// Runs continuous acquisitions on a simulated ADC and compares three views of each: what the
// recorder's callback received, what the device says it sent, and the log of USB transfers. A
// start sends the device its start request, bulk reads fill pool buffers, and the callback gets
// them in fill order, followed by one final call. ADC_BulkContinuousEnd stops the device, collects
// what it still holds and frees the slot, which stays busy until then even if the stream has
// already failed. Counts and recorded data are therefore compared after the end, when they no
// longer change.
class ContinuousTest : public TStreamTest, public testing::WithParamInterface<uint32_t> {};

// Keeps control transfers (kind 0) in log order whatever their direction, so for 0xBC the starts,
// the stops and the reads of the held byte count all appear, and back() is the latest of them.
std::vector<TLoggedTransfer> Requests(uint32_t sim, uint8_t request) {
  std::vector<TLoggedTransfer> found;
  for (auto& entry : ReadSimLog(sim))
    if (entry.Transfer.kind == 0 && entry.Transfer.request == request) found.push_back(entry);
  return found;
}

// Index in the log of the first transfer matching `match`, or -1.
template <class F>
int FindInLog(const std::vector<TLoggedTransfer>& log, F&& match, int from = 0) {
  // `from` lets a caller ask for a match after a known event. An empty log or a start past its end
  // gives -1, so callers check the result before they index with it.
  for (int i = from; i < int(log.size()); ++i)
    if (match(log[i])) return i;
  return -1;
}

// The whole payload must match in length and content, which is how a start and a stop, both sent
// as request 0xBC, are told apart.
bool IsRequest(const TLoggedTransfer& e, uint8_t request, std::vector<uint8_t> data) {
  return e.Transfer.kind == 0 && e.Transfer.request == request && e.Data == data;
}

TEST_P(ContinuousTest, DeliversEveryBufferInFillOrderThenOneFinalCall) {
  uint32_t sim = 0;
  uint32_t slot = AttachAdc(GetParam(), &sim);
  TRecorder recorder;
  ASSERT_EQ(0u, ADC_BulkContinuousCallbackStart(slot, 1024, 4, recorder.Register(), TRecorder::Callback));
  // 64 KiB is 64 buffers of 1024 bytes, far more than the 4 the pool is set up with, so the run
  // goes well beyond the first use of those buffers.
  ASSERT_TRUE(Eventually([&] { return recorder.Bytes.load() >= 64 * 1024; }));
  // A value no successful end would report, so the 0 checked below must have been written by the
  // end.
  uint32_t status = 0xDEAD;
  ASSERT_EQ(0u, ADC_BulkContinuousEnd(slot, &status));
  EXPECT_EQ(0u, status);
  EXPECT_EQ(1u, recorder.Finals.load());
  EXPECT_FALSE(recorder.bDataAfterFinal);
  EXPECT_TRUE(recorder.WholeSequence()) << "first gap at sample " << recorder.FirstGap;
  // The device counts samples and the recorder bytes, two for each sample. The comparison needs
  // the end first, as both still grow while the stream runs.
  EXPECT_EQ(SimStatus(sim).samplesSent * 2, recorder.Bytes.load()) << "every byte the device sent reached the callback";
  EXPECT_FALSE(SimStatus(sim).running);

  // Started with 07 00 00 01 before any bulk read; stopped with 02 00 02 00, then the held bytes asked.
  auto log = ReadSimLog(sim);
  int start = FindInLog(log, [](auto& e) { return IsRequest(e, 0xBC, {7, 0, 0, 1}); });
  int firstRead = FindInLog(log, [](auto& e) { return e.Transfer.kind == 1; });
  int stop = FindInLog(log, [](auto& e) { return IsRequest(e, 0xBC, {2, 0, 2, 0}); });
  ASSERT_GE(start, 0);
  EXPECT_LT(start, firstRead);
  ASSERT_GE(stop, 0);
  // The stop must not be the last entry, because the next one is read below.
  ASSERT_LT(stop + 1, int(log.size()));
  // The count must be the very next transfer after the stop: a bulk read between them would take
  // bytes that the count is meant to cover.
  const TTravixSimTransfer& held = log[stop + 1].Transfer;
  EXPECT_EQ(0xC0, held.requestType);
  EXPECT_EQ(0xBC, held.request);
  EXPECT_EQ(4, held.length);
  EXPECT_EQ(0, held.value);
  EXPECT_EQ(0, held.index);
}

TEST_P(ContinuousTest, TransportErrorEndsTheStreamAndTheEndReportsIt) {
  uint32_t sim = 0;
  uint32_t slot = AttachAdc(GetParam(), &sim);
  TRecorder recorder;
  ASSERT_EQ(0u, ADC_BulkContinuousCallbackStart(slot, 512, 2, recorder.Register(), TRecorder::Callback));
  // The stream is seen to deliver before the fault is set, so the fault hits a running stream and
  // not its start.
  ASSERT_TRUE(Eventually([&] { return recorder.DataCalls.load() >= 3; }));
  TRAVIX_SimLogClear(sim);
  ASSERT_EQ(0u, TRAVIX_SimFailNext(sim, 1, ERROR_IO_DEVICE));
  // The final call comes by itself after the failure; the test has not yet called the end.
  ASSERT_TRUE(Eventually([&] { return recorder.Finals.load() == 1; })) << "final call without an end";
  uint32_t blank, accessing, filled;
  EXPECT_EQ(0u, ADC_BulkContinuousDebug(slot, &blank, &accessing, &filled)) << "a failed stream is not idle";
  // The failed stream still owns the slot, so a new start is refused until the end has freed it.
  EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, ADC_BulkContinuousCallbackStart(slot, 512, 2, 0, TRecorder::Callback));
  auto log = ReadSimLog(sim);
  int failed = FindInLog(log, [](auto& e) { return e.Transfer.kind == 1 && e.Transfer.result == ERROR_IO_DEVICE; });
  ASSERT_GE(failed, 0);
  // The search begins at the failed read, so only a stop sent after the error counts.
  EXPECT_GE(FindInLog(log, [](auto& e) { return IsRequest(e, 0xBC, {2, 0, 2, 0}); }, failed), failed)
      << "the device is stopped after the error";
  uint32_t status = 0;
  // The end itself succeeds and passes the earlier failure on through the status: the stream broke
  // before the end was called, not during it.
  EXPECT_EQ(0u, ADC_BulkContinuousEnd(slot, &status));
  EXPECT_EQ(ERROR_IO_DEVICE, status);
  EXPECT_EQ(1u, recorder.Finals.load());
  EXPECT_TRUE(recorder.WholeSequence());
  EXPECT_EQ(ERROR_HANDLE_EOF, ADC_BulkContinuousEnd(slot, &status));
}

INSTANTIATE_TEST_SUITE_P(DriverPaths, ContinuousTest, testing::Values(kCy, kWin),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                           return info.param == kCy ? "CyUsb" : "WinUsb";
                         });

// Cases that need only one driver path; each chooses its own in AttachAdc.
class ContinuousRulesTest : public TStreamTest {};

TEST_F(ContinuousRulesTest, StartEndAndBusyRules) {
  uint32_t sim = 0;
  uint32_t slot = AttachAdc(kWin, &sim);
  uint32_t status = 0x55;
  EXPECT_EQ(ERROR_HANDLE_EOF, ADC_BulkContinuousEnd(slot, &status));
  EXPECT_EQ(0x55u, status) << "untouched when nothing runs";
  uint32_t counts[3];
  EXPECT_EQ(ERROR_HANDLE_EOF, ADC_BulkContinuousDebug(slot, &counts[0], &counts[1], &counts[2]));

  // The rows cover sizes that are not multiples of 512, a size of 0, single sizes that are too
  // large, and too many buffers. In the last row 65536 x 4097 is 268,500,992 bytes; 65536 is
  // accepted as a size elsewhere in these tests, so it is the count or the total that is refused
  // there.
  const struct {
    uint32_t BufSize, Count;
    uint32_t Expected;
  } starts[] = {{1000, 2, ERROR_INVALID_USER_BUFFER},
                {0, 2, ERROR_INVALID_USER_BUFFER},  // would read nothing for ever
                {513, 2, ERROR_INVALID_USER_BUFFER},
                {1024, kContSemaphoreMax + 1, ERROR_INVALID_USER_BUFFER},
                // Sizes no device can use are refused before the pool is made.
                {0x1000200, 0, ERROR_INVALID_USER_BUFFER},
                {0xFFFFFE00, 2, ERROR_INVALID_USER_BUFFER},
                {0x10000, kContSemaphoreMax, ERROR_INVALID_USER_BUFFER},
                {0x10000, 0x1001, ERROR_INVALID_USER_BUFFER}};
  for (const auto& c : starts)
    EXPECT_EQ(c.Expected, ADC_BulkContinuousCallbackStart(slot, c.BufSize, c.Count, 0, TRecorder::Callback))
        << c.BufSize << " x " << c.Count;
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ADC_BulkContinuousCallbackStart(slot, 1024, 2, 0, nullptr));
  EXPECT_FALSE(Slot(slot).ADCContAcqWorker) << "refused starts leave nothing";

  TRecorder recorder;
  ASSERT_EQ(0u, ADC_BulkContinuousCallbackStart(slot, 1024, 2, recorder.Register(), TRecorder::Callback));
  EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, ADC_BulkContinuousCallbackStart(slot, 1024, 2, 0, TRecorder::Callback));
  // A ring start is refused by a running callback stream as well: both kinds share the slot's one
  // acquisition.
  EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, ADC_BulkContinuousRingStart(slot, 8192, 0));
  uint8_t block[20] = {};
  uint32_t scans = 1;
  double volts[16];
  EXPECT_EQ(ERROR_NOT_SUPPORTED, ADC_ReadData(slot, block, &scans, volts, 0)) << "no ring on a callback stream";
  EXPECT_EQ(0u, ADC_BulkContinuousEnd(slot, &status));
  EXPECT_EQ(0u, status);
  // The status pointer may be null, and a second end finds nothing to end.
  EXPECT_EQ(ERROR_HANDLE_EOF, ADC_BulkContinuousEnd(slot, nullptr));
  EXPECT_EQ(0u, ADC_BulkContinuousCallbackStart(slot, 1024, 2, recorder.Register(), TRecorder::Callback))
      << "a device is free again after the end";
  EXPECT_EQ(0u, ADC_BulkContinuousEnd(slot, nullptr));

  // A device of another kind and an index without a device get different codes, and neither
  // reaches the busy check.
  uint32_t dio = AttachAndFind(0x8001, kWin);
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, ADC_BulkContinuousCallbackStart(dio, 1024, 2, 0, TRecorder::Callback));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, ADC_BulkContinuousEnd(dio, nullptr));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, ADC_BulkContinuousRingStart(dio, 8192, 0));
  EXPECT_EQ(ERROR_INVALID_INDEX, ADC_BulkContinuousCallbackStart(40, 1024, 2, 0, TRecorder::Callback));
}

TEST_F(ContinuousRulesTest, PoolSetUpWithNoBuffersMakesEachOneOnFirstUse) {
  uint32_t sim = 0;
  uint32_t slot = AttachAdc(kWin, &sim);
  TRecorder recorder;
  ASSERT_EQ(0u, ADC_BulkContinuousCallbackStart(slot, 512, 0, recorder.Register(), TRecorder::Callback));
  ASSERT_TRUE(Eventually([&] { return recorder.DataCalls.load() >= 50; }));
  // Only the buffers delivered before the pool is counted are held to its size: it may still
  // grow until the end.
  const uint32_t delivered = recorder.DataCalls.load();
  // The three counts together are the pool's size at this moment. They are read after `delivered`,
  // so buffers added later can only raise the bound and not break it.
  uint32_t blank = 0, accessing = 0, filled = 0;
  ASSERT_EQ(0u, ADC_BulkContinuousDebug(slot, &blank, &accessing, &filled));
  ASSERT_EQ(0u, ADC_BulkContinuousEnd(slot, nullptr));
  // The flags are read only after the end, when the callback no longer appends to them.
  ASSERT_FALSE(recorder.Flags.empty());
  EXPECT_EQ(TRAVIX_CONT_NEW_BUFFER, recorder.Flags[0]) << "the first buffer is a new one";
  uint32_t grown = 0;
  const size_t counted = std::min<size_t>(delivered, recorder.Flags.size());
  for (size_t i = 0; i < counted; ++i) grown += recorder.Flags[i] == TRAVIX_CONT_NEW_BUFFER;
  EXPECT_GE(grown, 1u);
  // With counts of 2, 1 and 0, at most 4 of the counted deliveries may be marked as new, however
  // many there were.
  EXPECT_LE(grown, blank + accessing + filled + 1) << "a buffer is new only once";
  EXPECT_TRUE(recorder.WholeSequence());
}

// A callback slower than the device: the pool grows, new buffers say so, nothing is skipped.
TEST_F(ContinuousRulesTest, SlowCallbackGrowsThePoolWithoutLosingOrder) {
  uint32_t sim = 0;
  uint32_t slot = AttachAdc(kWin, &sim);
  ASSERT_EQ(0u, TRAVIX_SimAdcStreamMode(sim, TRAVIX_SIM_STREAM_PACED, 256000));  // a 1024-byte buffer per 2 ms
  TRecorder recorder;
  // Atomic because the test clears it while the callback reads it on another thread.
  std::atomic<bool> slow{true};
  // At 2 ms a buffer, about ten arrive during one 20 ms call, so the backlog outgrows the two
  // buffers of the pool at once.
  recorder.Hook = [&](uint32_t) {
    if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  ASSERT_EQ(0u, ADC_BulkContinuousCallbackStart(slot, 1024, 2, recorder.Register(), TRecorder::Callback));
  uint32_t blank = 0, accessing = 0, filled = 0, maxFilled = 0;
  ASSERT_TRUE(Eventually([&] {
    EXPECT_EQ(0u, ADC_BulkContinuousDebug(slot, &blank, &accessing, &filled));
    // The highest value is kept, since `filled` can fall again between two polls.
    maxFilled = std::max(maxFilled, filled);
    return maxFilled >= 8;
  })) << "filled buffers pile up behind the slow callback";
  EXPECT_GT(blank + accessing + filled, 2u);
  // Cleared before the end, which delivers all that is still queued: at 20 ms a buffer, a backlog
  // of 8 would add 160 ms.
  slow = false;
  ASSERT_EQ(0u, ADC_BulkContinuousEnd(slot, nullptr));
  EXPECT_TRUE(recorder.WholeSequence()) << "first gap at sample " << recorder.FirstGap;
  EXPECT_EQ(SimStatus(sim).samplesSent * 2, recorder.Bytes.load());
  EXPECT_EQ(0u, SimStatus(sim).samplesDropped);
  uint32_t grown = 0;
  for (uint32_t f : recorder.Flags) grown += f == TRAVIX_CONT_NEW_BUFFER;
  // Eight buffers were filled at the same time and the pool began with two, so at least six of
  // them had to be made and carry the new-buffer flag when delivered.
  EXPECT_GE(grown, 6u);
  EXPECT_EQ(1u, recorder.Finals.load());
}

TEST_F(ContinuousRulesTest, CallbackThatThrowsStillGetsEveryBufferAndTheFinalCall) {
  uint32_t sim = 0;
  uint32_t slot = AttachAdc(kCy, &sim);
  TRecorder recorder;
  // An exception that escaped a thread would terminate the program, so reaching 20 calls shows
  // that it is stopped on the way and that delivery goes on after it.
  recorder.Hook = [](uint32_t) { throw std::runtime_error("application fault"); };
  ASSERT_EQ(0u, ADC_BulkContinuousCallbackStart(slot, 2048, 3, recorder.Register(), TRecorder::Callback));
  ASSERT_TRUE(Eventually([&] { return recorder.DataCalls.load() >= 20; }));
  ASSERT_EQ(0u, ADC_BulkContinuousEnd(slot, nullptr));
  EXPECT_TRUE(recorder.WholeSequence());
  EXPECT_EQ(SimStatus(sim).samplesSent * 2, recorder.Bytes.load());
  EXPECT_EQ(1u, recorder.Finals.load());
}

// Paced: the device holds what it converted after the last read; the end collects it.
TEST_F(ContinuousRulesTest, BytesHeldAtTheStopAreCollected) {
  uint32_t sim = 0;
  uint32_t slot = AttachAdc(kWin, &sim);
  ASSERT_EQ(0u, TRAVIX_SimAdcStreamMode(sim, TRAVIX_SIM_STREAM_PACED, 1000000));
  TRecorder recorder;
  // A 64 KiB buffer is 32768 samples, about 33 ms at this pace, so the end is likely to come while
  // one is partly converted.
  ASSERT_EQ(0u, ADC_BulkContinuousCallbackStart(slot, 65536, 2, recorder.Register(), TRecorder::Callback));
  ASSERT_TRUE(Eventually([&] { return recorder.DataCalls.load() >= 2; }));
  ASSERT_EQ(0u, ADC_BulkContinuousEnd(slot, nullptr));
  TTravixSimAdcStream after = SimStatus(sim);
  EXPECT_EQ(0u, after.heldBytes) << "nothing left in the device";
  EXPECT_EQ(after.samplesSent * 2, recorder.Bytes.load());
  EXPECT_TRUE(recorder.WholeSequence());
  auto log = ReadSimLog(sim);
  int stop = FindInLog(log, [](auto& e) { return IsRequest(e, 0xBC, {2, 0, 2, 0}); });
  ASSERT_GE(stop, 0);
  ASSERT_EQ(4u, log[stop + 1].Data.size());
  uint32_t held = log[stop + 1].Data[0] | log[stop + 1].Data[1] << 8;
  // When bytes are held, the transfer after the count is one bulk read that returns exactly that
  // many, and they make up the last data call. With a count of 0 no such read is expected.
  if (held) {
    ASSERT_LT(stop + 2, int(log.size()));
    EXPECT_EQ(1u, log[stop + 2].Transfer.kind);
    EXPECT_EQ(held, log[stop + 2].Transfer.bytesTransferred);
    EXPECT_EQ(held, recorder.Sizes.back());
  }
}

// The device's side of the same: what it converted after the last read waits for the in-read.
TEST_F(ContinuousRulesTest, SimulatedDeviceHoldsWhatItConvertedAfterTheStop) {
  uint32_t sim = 0;
  uint32_t slot = AttachAdc(kWin, &sim);
  // No acquisition is started here: the test sends the start and stop bytes itself and reads
  // nothing in between, so everything converted stays in the device. 30 ms at 100,000 samples per
  // second is 3000 samples or 6000 bytes, which leaves room above the 5000 checked below.
  ASSERT_EQ(0u, TRAVIX_SimAdcStreamMode(sim, TRAVIX_SIM_STREAM_PACED, 100000));
  uint8_t start[4] = {7, 0, 0, 1}, stop[4] = {2, 0, 2, 0};
  ASSERT_EQ(0u, GenericVendorWrite(slot, 0xBC, 0, 0, 4, start));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_EQ(0u, GenericVendorWrite(slot, 0xBC, 0, 0, 4, stop));
  uint8_t answer[4] = {};
  uint32_t size = 4;
  ASSERT_EQ(0u, GenericVendorRead(slot, 0xBC, 0, 0, &size, answer));
  // The count comes with its lowest byte first: 70 17 00 00 is 0x1770, or 6000 bytes.
  uint32_t held = answer[0] | answer[1] << 8 | answer[2] << 16 | uint32_t(answer[3]) << 24;
  EXPECT_GE(held, 5000u) << "at least 30 ms of samples";
  // Eight samples more than are held, so the read asks for 6016 bytes when 6000 are there and must
  // come back short with exactly the held amount.
  std::vector<uint16_t> samples(held / 2 + 8);
  uint32_t read = 0;
  ASSERT_EQ(0u, KBX_GenericBulkIn(slot, 0x86, samples.data(), uint32_t(samples.size() * 2), &read));
  EXPECT_EQ(held, read);
  for (uint32_t i = 0; i < read / 2; ++i) ASSERT_EQ(i, samples[i]);
  EXPECT_EQ(ERROR_SEM_TIMEOUT, KBX_GenericBulkIn(slot, 0x86, samples.data(), 2, &read)) << "a stopped device sends no more";
}

TEST_F(ContinuousRulesTest, UnplugMidStreamEndsItAndTheEndStillFreesIt) {
  uint32_t sim = 0;
  uint32_t slot = AttachAdc(kCy, &sim);
  TRecorder recorder;
  ASSERT_EQ(0u, ADC_BulkContinuousCallbackStart(slot, 1024, 2, recorder.Register(), TRecorder::Callback));
  ASSERT_TRUE(Eventually([&] { return recorder.DataCalls.load() >= 3; }));
  // Two more transfers go through and the one after them finds the device gone, so the removal
  // falls in the middle of the stream.
  ASSERT_EQ(0u, TRAVIX_SimUnplugAfter(sim, 2));
  ASSERT_TRUE(Eventually([&] { return recorder.Finals.load() == 1; }));
  uint32_t status = 0;
  // Unlike after a transport error, the end's own result is the failure here, as well as the
  // status. Both workers must be gone all the same.
  EXPECT_EQ(ERROR_DEVICE_REMOVED, ADC_BulkContinuousEnd(slot, &status));
  EXPECT_EQ(ERROR_DEVICE_REMOVED, status);
  EXPECT_FALSE(Slot(slot).ADCContAcqWorker);
  EXPECT_FALSE(Slot(slot).ADCContBufWorker);
  EXPECT_TRUE(recorder.WholeSequence());
  EXPECT_EQ(1u, recorder.Finals.load());

  // The requests the reader sent after the removal left nothing in the slot for its next device.
  EXPECT_EQ(0u, TRAVIX_CloseDevice(slot));
  // The same slot is needed, since the rest checks what the removed device may have left in it;
  // the new device also comes over the other driver path.
  EXPECT_EQ(slot, AttachAdc(kWin, &sim));
  TRecorder next;
  ASSERT_EQ(0u, ADC_BulkContinuousCallbackStart(slot, 1024, 2, next.Register(), TRecorder::Callback));
  EXPECT_EQ(0u, ADC_BulkContinuousEnd(slot, nullptr));
}

TEST_F(ContinuousRulesTest, RunningOutOfMemoryEndsTheStreamLikeATransportError) {
  uint32_t sim = 0;
  uint32_t slot = AttachAdc(kWin, &sim);
  // The limit is global, so a destructor puts it back even when a failed ASSERT leaves the test
  // early; otherwise later tests would run with it.
  struct TLimit {
    TLimit() { gContPoolGrowthLimit = 3; }
    ~TLimit() { gContPoolGrowthLimit = UINT64_MAX; }
  } limit;
  TRecorder recorder;
  std::atomic<bool> release{false};
  // The callback holds its buffer until released, so no buffer comes back for reuse and each
  // further read needs a new one.
  recorder.Hook = [&](uint32_t) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  ASSERT_EQ(0u, ADC_BulkContinuousCallbackStart(slot, 512, 1, recorder.Register(), TRecorder::Callback));
  ASSERT_TRUE(Eventually([&] {
    uint32_t b, a, f;
    // One buffer from the start plus the three the limit allows make four; the next one needed
    // cannot be made.
    return ADC_BulkContinuousDebug(slot, &b, &a, &f) == 0 && b + a + f == 4;
  }));
  // Released before the final call is awaited, because that call comes only after the blocked
  // delivery and the filled buffers behind it.
  release = true;
  ASSERT_TRUE(Eventually([&] { return recorder.Finals.load() == 1; }));
  uint32_t status = 0;
  EXPECT_EQ(0u, ADC_BulkContinuousEnd(slot, &status));
  EXPECT_EQ(ERROR_OUTOFMEMORY, status);
  EXPECT_TRUE(recorder.WholeSequence());
  auto stops = Requests(sim, 0xBC);
  ASSERT_FALSE(stops.empty());
  // Requests also returns reads of the held byte count, so a stop in last place shows that none
  // was sent after it.
  EXPECT_EQ(std::vector<uint8_t>({2, 0, 2, 0}), stops.back().Data) << "the device is stopped";
}

}  // namespace
}  // namespace travix::test
