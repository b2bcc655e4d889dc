// The DAC output stream of a streaming-DAC product: opening at a rate, the sample words,
// blocks and pending bytes, the queue limit, the worker's start, the two closes.
#include <cmath>

#include "families/dac/dac_worker.h"
#include "dac_fixture.h"
#include "os/thread/mutex.h"

namespace travix::test {
namespace {

// These tests drive the DAC streaming calls against a simulated device and compare return codes,
// the library's slot state, and the requests and words the device received. A typical test opens a
// stream, feeds it frames and closes it. Frames are cut into blocks that a worker thread writes on
// its own, so the received words are read after the close has finished the stream. Where the
// timing of the queue matters, a test holds the simulated device's lock, which stops the worker
// inside a write until the lock is released.
constexpr uint32_t kStreamPid = 0x4001;
// In bytes, so one block holds 4096 sample words. A one-channel frame of 4096 points therefore
// makes exactly one block and leaves nothing pending, which many tests below rely on.
constexpr uint32_t kBlock = 8192;

class DacStreamTest : public TDacTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  // The rate is taken by value because the open writes the achieved rate back through the pointer.
  // Clearing the log afterwards drops the requests of the open itself, so a test sees just the
  // traffic it causes.
  uint32_t Open(double rate = 100000.0) {
    uint32_t sim = Ready(kStreamPid, GetParam());
    EXPECT_EQ(0u, DACOutputOpen(0, &rate));
    TRAVIX_SimLogClear(sim);
    return sim;
  }
  // n points of one channel, values counting from `first`.
  static std::vector<uint16_t> Ramp(uint32_t n, uint16_t first = 0) {
    std::vector<uint16_t> samples(n);
    // The mask keeps the values to 12 bits, so any higher bit seen at the device was added by the
    // library. Long ramps wrap: sample 4096 is 0 again, and sample 4999 is 903.
    for (uint32_t i = 0; i < n; ++i) samples[i] = uint16_t((first + i) & 0x0FFF);
    return samples;
  }
  static bool HasStart(uint32_t sim) {
    // The value must be compared as well as the request, because 0xB0 is also sent with 0x80 by
    // the open and with 0x20 or 0 by the interlock.
    for (const TRequest& r : Requests(sim))
      if (r == Out(0xB0, 1, 0)) return true;
    return false;
  }
};

TEST_P(DacStreamTest, OpenReadiesTheDeviceAtTheNearestDivisor) {
  // The divisor is 12 MHz over the rate, rounded to the nearest integer, and the achieved rate is
  // 12 MHz over that divisor. For 7000 the quotient is 1714.29, so 1714 is used and about 7001.17
  // comes back.
  const struct {
    double rate;
    uint16_t divisor;
    double achieved;
  } cases[] = {
      {1000.0, 12000, 1000.0},
      {7000.0, 1714, 12e6 / 1714},
      {183.11, 65534, 12e6 / 65534},
      {23.9e6, 1, 12e6},
      {4.8e6, 2, 6e6},  // 2.5 rounds to the even 2
  };
  for (const auto& c : cases) {
    // Each case needs a fresh device in slot 0 with an empty log, since the whole request list is
    // compared below.
    ResetLibrary();
    uint32_t sim = Ready(kStreamPid, GetParam());
    double rate = c.rate;
    ASSERT_EQ(0u, DACOutputOpen(0, &rate)) << c.rate;
    EXPECT_DOUBLE_EQ(c.achieved, rate);
    // Comparing the complete list checks the order too, and that nothing else is sent. The divisor
    // travels in the index of the last request.
    EXPECT_EQ((std::vector<TRequest>{Out(0xB0, 0x80, 0), Out(0xB1, 0, 0), Out(0xB2, 0, c.divisor)}), Requests(sim));
    EXPECT_EQ(c.divisor, Slot(0).CtrDivisor);
    EXPECT_EQ(c.divisor, SimState(sim).divisor);
    // A second open is refused while the stream is open, and its rate must come back untouched
    // rather than rounded to an achievable one.
    double again = 5000.0;
    EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, DACOutputOpenNoClear(0, &again));
    EXPECT_EQ(5000.0, again);
    EXPECT_EQ(0u, DACOutputClose(0, 0));
  }
}

TEST_P(DacStreamTest, UnusableRatesAreRefusedBeforeAnythingIsSent) {
  uint32_t sim = Ready(kStreamPid, GetParam());
  // 183.0 needs a divisor of about 65574, which does not fit in 16 bits. 24e6 gives 0.5, which
  // rounds to the even 0, and 1e9 also rounds to 0; neither is a usable divisor. The neighbours
  // 183.11 and 23.9e6 are accepted in the test above.
  for (double bad : {0.0, -1000.0, 183.0, 24e6, 1e9, std::nan("")}) {
    double rate = bad;
    EXPECT_EQ(ERROR_INVALID_PARAMETER, DACOutputOpen(0, &rate)) << bad;
    EXPECT_EQ(ERROR_INVALID_PARAMETER, DACOutputSetClock(0, &rate)) << bad;
    // Valid samples and a valid count leave the rate as the one reason for the refusal.
    uint16_t samples[2] = {};
    EXPECT_EQ(ERROR_INVALID_PARAMETER, DACOutputProcess(0, &rate, 2, samples)) << bad;
  }
  EXPECT_EQ(ERROR_INVALID_PARAMETER, DACOutputOpen(0, nullptr));
  // The rate has to be checked before the slot is marked open, the worker is created or a request
  // is sent; otherwise a refused open would leave something behind to undo.
  EXPECT_TRUE(Requests(sim).empty());
  EXPECT_FALSE(Slot(0).bDACOpen);
  EXPECT_FALSE(Slot(0).WorkerThread);
}

TEST_P(DacStreamTest, SampleWordsCarryPointFrameAndStreamBits) {
  uint32_t sim = Open();
  ASSERT_EQ(0u, DACOutputSetCount(0, 2));
  // Three points of two channels. The first word has bit 12 set on purpose, to show that bits
  // above the 12-bit sample are stripped.
  uint16_t frame[] = {0x1FFF, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006};
  ASSERT_EQ(0u, DACOutputFrame(0, 3, frame));
  // Twelve bytes are far below the amount at which the worker starts the clock by itself, so the
  // points and outputs checked below depend on this explicit start.
  ASSERT_EQ(0u, DACOutputStart(0));
  ASSERT_EQ(0u, DACOutputClose(0, 0));
  // Bit 0x2000 marks the last word of a point, 0x4000 the last word of a frame and 0x8000 the end
  // of the stream. The last word ends all three, so 0x0006 becomes 0xE006, while 0x1FFF in the
  // middle of a point is cut to 0x0FFF.
  EXPECT_EQ((std::vector<uint16_t>{0x0FFF, 0x2002, 0x0003, 0x2004, 0x0005, 0xE006}), TakeWords(sim));
  TTravixSimDacState state = SimState(sim);
  EXPECT_EQ(3u, state.points);
  EXPECT_EQ(1u, state.frames);
  EXPECT_EQ(1u, state.streamEnds);
  EXPECT_EQ((std::vector<uint16_t>{5, 6}), Outputs(sim, 2)) << "the last point plays";
  EXPECT_EQ(2, Slot(0).DACsUsed) << "the count outlives the stream";
}

// Five channels a point: points straddle the 8192-byte blocks, and the device still plays whole
// points once its clock runs.
TEST_P(DacStreamTest, PointsSpanBlocks) {
  uint32_t sim = Open();
  // No count is set here, so this relies on a newly opened stream having five channels. 6400
  // points is also the largest frame accepted.
  std::vector<uint16_t> frame = Ramp(6400 * 5, 1);
  ASSERT_EQ(0u, DACOutputFrame(0, 6400, frame.data()));
  ASSERT_EQ(0u, DACOutputStart(0));
  ASSERT_EQ(0u, DACOutputClose(0, 0));
  // 32000 words are 64000 bytes, which is seven blocks of 8192 and a rest of 6656. A block holds
  // 4096 words, or 819 points and one word, so the first block already ends inside a point.
  EXPECT_EQ((std::vector<uint32_t>{kBlock, kBlock, kBlock, kBlock, kBlock, kBlock, kBlock, 6656}), BulkWrites(sim));
  TTravixSimDacState state = SimState(sim);
  EXPECT_EQ(32000u, state.words);
  EXPECT_EQ(6400u, state.points);
  EXPECT_EQ(1u, state.frames);
  // The outputs hold plain 12-bit values, so they are compared with the samples and not with the
  // marked words that were sent.
  std::vector<uint16_t> last(frame.end() - 5, frame.end());
  EXPECT_EQ(last, Outputs(sim, 5));
}

TEST_P(DacStreamTest, RawFramesGoUnchanged) {
  uint32_t sim = Open();
  ASSERT_EQ(0u, DACOutputSetCount(0, 2));
  uint16_t frame[] = {0xFFFF, 0x1234};
  ASSERT_EQ(0u, DACOutputFrameRaw(0, 1, frame));
  // The close without an end mark is needed here, because the ordinary close would set bits in the
  // last word and hide whether the raw frame was left alone.
  ASSERT_EQ(0u, DACOutputCloseNoEnd(0, 0));
  EXPECT_EQ((std::vector<uint16_t>{0xFFFF, 0x1234}), TakeWords(sim));
}

TEST_P(DacStreamTest, BlocksAndPendingBytesAcrossFrames) {
  uint32_t sim = Open();
  ASSERT_EQ(0u, DACOutputSetCount(0, 1));
  std::vector<uint16_t> frame = Ramp(5000);
  ASSERT_EQ(0u, DACOutputFrame(0, 5000, frame.data()));
  // 5000 words are 10000 bytes: one block of 8192 goes to the queue and 1808 bytes wait for the
  // next frame.
  EXPECT_EQ(1808u, Slot(0).PendingDACData.size());
  ASSERT_EQ(0u, DACOutputFrame(0, 5000, frame.data()));
  // The pending bytes go first: 1808 + 10000 = 11808, less one more block, leaves 3616. The close
  // sends these as a short last write.
  EXPECT_EQ(3616u, Slot(0).PendingDACData.size());
  ASSERT_EQ(0u, DACOutputClose(0, 0));
  EXPECT_EQ((std::vector<uint32_t>{kBlock, kBlock, 3616}), BulkWrites(sim));
  std::vector<uint16_t> words = TakeWords(sim);
  ASSERT_EQ(10000u, words.size());
  // With one channel each word ends a point, so 0x2000 is on all of them and 0x4000 is added at
  // the end of a frame. Sample 4999 is 0x387, so this word is 0x6387, and it lies in the second
  // block.
  EXPECT_EQ(0x6000 | frame[4999], words[4999]) << "end of point and of the first frame";
  EXPECT_EQ(0x2000 | frame[0], words[5000]) << "the second frame starts";
  EXPECT_EQ(0xE000 | frame[4999], words.back());
  EXPECT_FALSE(HasStart(sim)) << "20000 bytes do not start the clock";
  EXPECT_TRUE(Slot(0).PendingDACData.empty());
  EXPECT_FALSE(Slot(0).WorkerThread);
}

TEST_P(DacStreamTest, CloseMarksTheEndOfWhateverIsLeft) {
  // Nothing sent at all: the end word alone.
  uint32_t sim = Open();
  ASSERT_EQ(0u, DACOutputClose(0, 0));
  // A value of 0 with the point, frame and stream bits set.
  EXPECT_EQ((std::vector<uint16_t>{0xE000}), TakeWords(sim));
  // Nothing pending and nothing to mark without the end: nothing more.
  ResetLibrary();
  sim = Open();
  ASSERT_EQ(0u, DACOutputSetCount(0, 1));
  // Exactly one block, so the close finds no pending bytes.
  std::vector<uint16_t> frame = Ramp(4096);
  ASSERT_EQ(0u, DACOutputFrame(0, 4096, frame.data()));
  ASSERT_EQ(0u, DACOutputCloseNoEnd(0, 0));
  EXPECT_EQ((std::vector<uint32_t>{kBlock}), BulkWrites(sim));
  // The word is 0x6FFF: the frame call has set the point and frame bits, and the stream bit is
  // missing because this close does not mark an end.
  EXPECT_EQ(0x6000 | frame.back(), TakeWords(sim).back());
  // Pending bytes without the end mark go unchanged.
  ResetLibrary();
  sim = Open();
  ASSERT_EQ(0u, DACOutputSetCount(0, 1));
  ASSERT_EQ(0u, DACOutputFrame(0, 3, frame.data()));
  ASSERT_EQ(0u, DACOutputCloseNoEnd(0, 0));
  EXPECT_EQ((std::vector<uint16_t>{0x2000, 0x2001, 0x6002}), TakeWords(sim));
}

// The worker is held inside its write of the first block, so the second one is still queued
// when the close marks the end: the mark lands on the queued block, not in an end word.
TEST_P(DacStreamTest, CloseMarksTheLastQueuedBlock) {
  uint32_t sim = Open();
  ASSERT_EQ(0u, DACOutputSetCount(0, 1));
  std::vector<uint16_t> frame = Ramp(4096);
  // The lock must be taken before the first frame, or the worker could finish that write at once
  // and go on to the second block.
  std::unique_lock<TMutex> held = HoldDevice(sim);
  ASSERT_EQ(0u, DACOutputFrame(0, 4096, frame.data()));
  // An empty queue shows that the worker has removed the first block and is now stuck in its
  // write. Only then is the next block certain to stay queued.
  ASSERT_TRUE(Eventually([] { return QueuedBlocks() == 0; })) << "the worker took the first block";
  ASSERT_EQ(0u, DACOutputFrame(0, 4096, frame.data()));
  uint32_t closed = 0xFFFF;
  // The close waits for the worker, and the worker waits for the lock held by this thread, so
  // closing here directly would deadlock.
  std::thread closer([&] { closed = DACOutputClose(0, 0); });
  // Unlocking before the close is under way could let the worker take the second block first, and
  // the end would then go out as a word of its own.
  ASSERT_TRUE(Eventually([] { return Slot(0).bDACClosing.load(); }));
  held.unlock();
  closer.join();
  EXPECT_EQ(0u, closed);
  EXPECT_EQ((std::vector<uint32_t>{kBlock, kBlock}), BulkWrites(sim));
  std::vector<uint16_t> words = TakeWords(sim);
  // The first block keeps 0x6FFF and the second ends in 0xEFFF, so the stream bit was added to the
  // queued block alone.
  EXPECT_EQ(0x6000 | frame.back(), words[4095]);
  EXPECT_EQ(0xE000 | frame.back(), words.back());
}

TEST_P(DacStreamTest, AFullQueueRefusesFramesAndChangesNothing) {
  uint32_t sim = Open();
  ASSERT_EQ(0u, DACOutputSetCount(0, 1));
  std::vector<uint16_t> frame = Ramp(4096);
  std::unique_lock<TMutex> held = HoldDevice(sim);
  ASSERT_EQ(0u, DACOutputFrame(0, 4096, frame.data()));
  ASSERT_TRUE(Eventually([] { return QueuedBlocks() == 0; }));
  ASSERT_EQ(0u, DACOutputFrame(0, 1, frame.data()));  // a point stays pending from here on
  // Each frame completes one block and leaves the same single word pending. The queue holds 0 to
  // 32 blocks when these 33 calls are made, and the refused call after them finds 33.
  for (int i = 0; i < 33; ++i) ASSERT_EQ(0u, DACOutputFrame(0, 4096, frame.data())) << "32 queued still take a frame";
  EXPECT_EQ(33u, QueuedBlocks());
  EXPECT_EQ(ERROR_NOT_READY, DACOutputFrame(0, 4096, frame.data()));
  EXPECT_EQ(33u, QueuedBlocks());
  EXPECT_EQ(2u, Slot(0).PendingDACData.size()) << "the refused frame left the pending point alone";
  // The lock has to go before the close, which waits until the worker has written what is queued.
  held.unlock();
  ASSERT_EQ(0u, DACOutputClose(0, 0));
  // One block in the worker's hands, 33 queued and the single pending word. The refused frame must
  // add nothing to this sum.
  EXPECT_EQ(34u * 4096 + 1, TakeWords(sim).size());
}

TEST_P(DacStreamTest, TheWorkerStartsTheClockAfterTwentyBlocks) {
  uint32_t sim = Open();
  ASSERT_EQ(0u, DACOutputSetCount(0, 1));
  std::vector<uint16_t> frame = Ramp(4096);
  for (int i = 0; i < 19; ++i) ASSERT_EQ(0u, DACOutputFrame(0, 4096, frame.data()));
  // The frames return before their blocks are written, so the missing start means something only
  // once the nineteenth write is in the log.
  ASSERT_TRUE(Eventually([&] { return BulkWrites(sim).size() == 19; }));
  EXPECT_FALSE(HasStart(sim));
  EXPECT_FALSE(SimState(sim).clockRunning);
  ASSERT_EQ(0u, DACOutputFrame(0, 4096, frame.data()));
  // The start follows the twentieth write, so the test waits for the started flag; a count of
  // twenty writes could be reached before the start request is sent.
  ASSERT_TRUE(Eventually([] { return Slot(0).bDACStarted.load(); }));
  auto log = ReadSimLog(sim);
  // Twenty bulk writes and one start request. Entry 19 is the last of those writes and entry 20
  // the start.
  ASSERT_EQ(21u, log.size());
  EXPECT_EQ(1u, log[19].Transfer.kind) << "the twentieth block went out first";
  EXPECT_EQ(0xB0, log[20].Transfer.request);
  EXPECT_EQ(1, log[20].Transfer.value);
  EXPECT_TRUE(SimState(sim).clockRunning);
  EXPECT_EQ(ERROR_ALREADY_EXISTS, DACOutputStart(0));
  ASSERT_EQ(0u, DACOutputClose(0, 0));
  EXPECT_FALSE(Slot(0).bDACStarted) << "the worker's end clears it";
}

TEST_P(DacStreamTest, ExportsNeedAnOpenStreamOfTheirKind) {
  uint32_t sim = Ready(kStreamPid, GetParam());
  uint16_t samples[8] = {};
  double rate = 1000.0;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, DACOutputSetCount(0, 1));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, DACOutputFrame(0, 1, samples));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, DACOutputFrameRaw(0, 1, samples));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, DACOutputStart(0));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, DACOutputSetInterlock(0, 1));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, DACOutputClose(0, 0));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, DACOutputCloseNoEnd(0, 0));
  EXPECT_EQ(ERROR_NOT_SUPPORTED, DACOutputAbort(0));
  EXPECT_EQ(ERROR_NOT_SUPPORTED, DACOutputStatus(99)) << "the index is not looked at";
  EXPECT_TRUE(Requests(sim).empty());
  ASSERT_EQ(0u, DACOutputSetClock(0, &rate)) << "the clock needs no open stream";
  // The divisor is 12e6 / 1000 = 12000. Setting the clock sends this single request, whereas an
  // open sends two others before it.
  EXPECT_EQ(std::vector<TRequest>{Out(0xB2, 0, 12000)}, Requests(sim));

  ASSERT_EQ(0u, DACOutputOpen(0, &rate));
  // The accepted range is 1 to 8. The order matters: 1 comes last and stays in force, so the frame
  // calls below work with one channel.
  const struct {
    uint32_t count, result;
  } counts[] = {{0, ERROR_INVALID_PARAMETER}, {9, ERROR_OUTOFMEMORY}, {8, 0}, {1, 0}};
  for (const auto& c : counts) EXPECT_EQ(c.result, DACOutputSetCount(0, c.count)) << c.count;
  EXPECT_EQ(ERROR_INVALID_PARAMETER, DACOutputFrame(0, 0, samples));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, DACOutputFrameRaw(0, 0, samples));
  // The limit is in points, not words: 6401 fail here with one channel, while 6400 points of five
  // channels pass elsewhere. The array has eight samples, so the refusal must come before the
  // samples are read.
  EXPECT_EQ(ERROR_OUTOFMEMORY, DACOutputFrame(0, 6401, samples));
  EXPECT_EQ(ERROR_NOACCESS, DACOutputFrame(0, 1, nullptr));
  TRAVIX_SimLogClear(sim);
  // Any non-zero argument is sent as the same value: 7 arrives as 0x20.
  ASSERT_EQ(0u, DACOutputSetInterlock(0, 7));
  ASSERT_EQ(0u, DACOutputSetInterlock(0, 0));
  EXPECT_EQ((std::vector<TRequest>{Out(0xB0, 0x20, 0), Out(0xB0, 0, 0)}), Requests(sim));
  ASSERT_EQ(0u, DACOutputClose(0, 0));

  ResetLibrary();
  Ready(0x4003, GetParam());
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, DACOutputOpen(0, &rate)) << "immediate DACs only";
  // No stream is open here either, so this answer shows that the product is checked before the
  // open stream.
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, DACOutputFrame(0, 1, samples));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, DACOutputSetClock(0, &rate));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, DACOutputClose(0, 0));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, DACOutputProcess(0, &rate, 1, samples));
}

TEST_P(DacStreamTest, TheStreamOwnsTheDac) {
  uint32_t sim = Open();
  uint16_t entry[2] = {0, 1};
  double rate = 1000.0;
  EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, DACDirect(0, 0, 1));
  EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, DACDirect(0, 99, 1)) << "before the channel check";
  EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, DACMultiDirect(0, entry, 1));
  EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, DACOutputProcess(0, &rate, 2, entry));
  EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, DACOutputOpen(0, &rate));
  EXPECT_TRUE(Requests(sim).empty());
  ASSERT_EQ(0u, DACOutputClose(0, 0));
  TRAVIX_SimLogClear(sim);
  EXPECT_EQ(0u, DACDirect(0, 0, 1));
}

// The one-shot call sends the open requests, the samples and the start directly, without queue or
// worker.
TEST_P(DacStreamTest, ProcessWritesInPiecesThenStarts) {
  uint32_t sim = Ready(kStreamPid, GetParam());
  std::vector<uint16_t> samples = Ramp(40000);
  double rate = 7000.0;
  ASSERT_EQ(0u, DACOutputProcess(0, &rate, 40000, samples.data()));
  EXPECT_DOUBLE_EQ(12e6 / 1714, rate);
  auto log = ReadSimLog(sim);
  ASSERT_EQ(7u, log.size());
  // 40000 words are 80000 bytes, cut into two pieces of 31744 and a rest of 16512. With three
  // requests before the writes and the start after them, the log has seven entries.
  EXPECT_EQ((std::vector<uint32_t>{31744, 31744, 16512}), BulkWrites(sim));
  EXPECT_EQ(0xB2, log[2].Transfer.request);
  EXPECT_EQ(0xB0, log[6].Transfer.request);
  EXPECT_EQ(1, log[6].Transfer.value);
  // The samples arrive without point, frame or stream bits, unlike those of a stream.
  EXPECT_EQ(samples, TakeWords(sim));
  EXPECT_FALSE(Slot(0).bDACStarted) << "no stream was started";

  TRAVIX_SimLogClear(sim);
  ASSERT_EQ(0u, DACOutputProcess(0, &rate, 0, nullptr));
  EXPECT_EQ((std::vector<uint32_t>{0}), BulkWrites(sim)) << "a zero-length write";
  EXPECT_EQ(ERROR_OUTOFMEMORY, DACOutputProcess(0, &rate, 0x20000, samples.data()));
  // 15872 samples are 31744 bytes, exactly one full piece.
  EXPECT_EQ(0u, DACOutputProcess(0, &rate, 15872, samples.data()));
}

// A block the device refuses is lost output: the stream goes on with the next block, and the
// close reports the first refusal rather than a success.
TEST_P(DacStreamTest, ALostBlockIsReportedByTheClose) {
  uint32_t sim = Open();
  ASSERT_EQ(0u, DACOutputSetCount(0, 1));
  std::vector<uint16_t> frame = Ramp(4096);
  // The failure is armed before the first frame, because the worker may write the block as soon as
  // it is queued.
  ASSERT_EQ(0u, TRAVIX_SimFailNext(sim, 1, ERROR_GEN_FAILURE));
  ASSERT_EQ(0u, DACOutputFrame(0, 4096, frame.data()));
  ASSERT_EQ(0u, DACOutputFrame(0, 4096, frame.data()));
  // Both frame calls succeeded because the write fails later, on the worker. The close is where
  // the caller learns of it, and it still has to release the stream.
  EXPECT_EQ(uint32_t(ERROR_GEN_FAILURE), DACOutputClose(0, 0));
  EXPECT_FALSE(Slot(0).bDACOpen);
  EXPECT_EQ(nullptr, Slot(0).WorkerThread.Get());
  // The second block reached the device; the end mark is on its last sample, or an end word of
  // its own when the worker had taken that block before the close.
  std::vector<uint16_t> words = TakeWords(sim);
  // This guards the accesses to the first word and to word 4095 below.
  ASSERT_GE(words.size(), 4096u);
  EXPECT_EQ(0x2000 | frame.front(), words.front());
  if (words.size() == 4096u) {
    EXPECT_EQ(0xE000 | frame.back(), words.back());
  } else {
    ASSERT_EQ(4097u, words.size());
    EXPECT_EQ(0x6000 | frame.back(), words[4095]);
    EXPECT_EQ(0xE000, words.back());
  }
  // The next stream on the slot starts clean.
  double rate = 1000.0;
  ASSERT_EQ(0u, DACOutputOpen(0, &rate));
  EXPECT_EQ(0u, DACOutputClose(0, 0));
}

// A device removed under an open stream clears the stream's flags; its worker must end and close
// its handles rather than wait for a close that can no longer reach it.
TEST_P(DacStreamTest, RemovedDeviceEndsTheWorker) {
  uint32_t sim = Open();
  ASSERT_EQ(0u, TRAVIX_SimDetach(sim));
  // After the removal the first call to reach the device reports it, and the slot is no longer
  // marked open.
  EXPECT_EQ(ERROR_DEVICE_REMOVED, DACOutputStart(0));
  EXPECT_FALSE(Slot(0).bDACOpen);
  TDACWorker* worker = Slot(0).WorkerThread.Get();
  ASSERT_NE(nullptr, worker);
  EXPECT_TRUE(Eventually([&] { return worker->ExitCode() != STILL_ACTIVE; }));
  EXPECT_EQ(ERROR_DEVICE_REMOVED, DACOutputClose(0, 0));

  // The slot must be given up before another device can take it.
  ASSERT_EQ(0u, TRAVIX_CloseDevice(0));
  uint32_t again = 0;
  ASSERT_EQ(0u, AttachAndFind(kStreamPid, GetParam(), &again));
  double rate = 1000.0;
  ASSERT_EQ(0u, DACOutputOpen(0, &rate)) << "the slot's new device streams again";
  uint16_t frame[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(0u, DACOutputFrame(0, 1, frame));
  ASSERT_EQ(0u, DACOutputClose(0, 0));
  // One point of the default five channels: four plain words, then the fifth with the end of
  // point, frame and stream.
  EXPECT_EQ((std::vector<uint16_t>{1, 2, 3, 4, 0xE005}), TakeWords(again));
}

// Closing the device under an open stream ends the worker too.
TEST_P(DacStreamTest, ClosedDeviceEndsTheWorker) {
  Open();
  uint16_t frame[5] = {};
  // One point is ten bytes, so it stays pending and the device is closed with unsent data.
  ASSERT_EQ(0u, DACOutputFrame(0, 1, frame));
  TDACWorker* worker = Slot(0).WorkerThread.Get();
  ASSERT_EQ(0u, TRAVIX_CloseDevice(0));
  EXPECT_TRUE(Eventually([&] { return worker->ExitCode() != STILL_ACTIVE; }));
}

INSTANTIATE_TEST_SUITE_P(Paths, DacStreamTest, ::testing::Values(kCy, kWin), PathName);

}  // namespace
}  // namespace travix::test
