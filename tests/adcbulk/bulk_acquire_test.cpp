// Bulk acquisition: the acquire request, the worker's block reads, poll, abort and the busy
// rule, on both driver paths, with the samples queued on the simulated pipe.
#include <chrono>
#include <thread>

#include "families/adc/bulk/adc_worker.h"
#include "support/sim_fixture.h"

namespace travix::test {
namespace {


// Checks the life of a bulk acquisition from both ends, through the library's calls and through
// the simulated device's transfer log. ADC_BulkAcquire sends one control request and leaves a
// worker reading pipe 0x86 into the caller's buffer; ADC_BulkPoll reports the bytes left or the
// worker's error, and ADC_BulkAbort asks it to stop. Tests push bytes to let a waiting read
// finish, then poll until the worker has ended. The buffer has to outlive the worker, and a new
// acquisition is accepted only once no bytes are left.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  // The second term keeps blocks apart. Byte 31744 starts the second block, and i * 7 alone would
  // give 0 there, just as at byte 0; adding 31744 / 251 makes it 126, so a block stored at the
  // wrong place shows.
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + i / 251);
  return bytes;
}

class BulkAcquireTest : public TSimTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override {
    TSimTest::SetUp();
    slot = AttachAndFind(0x8040, GetParam(), &sim);
    uint32_t left = 0;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, ADC_BulkPoll(slot, &left)) << "reads the capabilities";
    // The log is cleared after that first poll, so tests can count exactly the transfers they
    // cause.
    TRAVIX_SimLogClear(sim);
  }

  void Push(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(0u, TRAVIX_SimBulkInPush(sim, 0x86, bytes.data(), uint32_t(bytes.size())));
  }

  // Polls until the bytes left reach `until` or the poll fails; gives the poll's result.
  uint32_t PollUntil(uint32_t until, uint32_t* left) {
    // When the deadline passes, the result is still 0 and the count differs from the one asked
    // for, so callers check the count as well as the code.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      uint32_t code = ADC_BulkPoll(slot, left);
      if (code || *left == until || std::chrono::steady_clock::now() > deadline) return code;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Kind 0 selects control requests and kind 1 bulk reads.
  std::vector<TLoggedTransfer> Logged(uint32_t kind) {
    std::vector<TLoggedTransfer> picked;
    for (TLoggedTransfer& entry : ReadSimLog(sim))
      if (entry.Transfer.kind == kind) picked.push_back(std::move(entry));
    return picked;
  }

  uint32_t slot = 0, sim = 0;
};

TEST_P(BulkAcquireTest, AcquireRequestSplitsTheSampleCount) {
  // The request carries samples, not bytes: 200000 bytes are 100000 samples, or 1 * 65536 + 34464.
  // The last row is the largest even byte count that fits in 32 bits.
  const struct {
    uint32_t bytes;
    uint16_t value, index;
  } cases[] = {
      {100000, 0, 50000},       // below 65536 samples: all in the index
      {200000, 1, 34464},       // 100000 samples
      {0x20000, 1, 0},          // exactly 65536 samples
      {0xFFFFFFFE, 0x7FFF, 0xFFFF},
  };
  TRAVIX_SimSetInWait(sim, kPending);
  // Far smaller than the counts announced below, so no more than two bytes may be pushed in each
  // round.
  std::vector<uint8_t> buffer(2);
  for (const auto& c : cases) {
    TRAVIX_SimLogClear(sim);
    // Nothing arrives: the worker waits in its first read until it is aborted.
    ASSERT_EQ(0u, ADC_BulkAcquire(slot, c.bytes, buffer.data())) << c.bytes;
    std::vector<TLoggedTransfer> control = Logged(0);
    ASSERT_EQ(1u, control.size());
    EXPECT_EQ(0x40, control[0].Transfer.requestType);
    EXPECT_EQ(0xBC, control[0].Transfer.request);
    EXPECT_EQ(c.value, control[0].Transfer.value) << c.bytes;
    EXPECT_EQ(c.index, control[0].Transfer.index) << c.bytes;
    EXPECT_EQ(std::vector<uint8_t>({5, 0, 0, 0}), control[0].Data);
    ASSERT_EQ(0u, ADC_BulkAbort(slot));
    Push({0, 0});  // ends the read under way
    // Waiting for the end matters beyond the check: while bytes are left, the next round's acquire
    // would be refused.
    uint32_t left = 0;
    EXPECT_EQ(ERROR_OPERATION_ABORTED, PollUntil(0, &left));
  }
}

TEST_P(BulkAcquireTest, WorkerReadsBlocksAndPollFollowsIt) {
  TRAVIX_SimSetInWait(sim, kPending);
  // The two extra bytes hold 0xEE to show a write past the end.
  std::vector<uint8_t> buffer(100000 + 2, 0xEE);
  ASSERT_EQ(0u, ADC_BulkAcquire(slot, 100000, buffer.data()));
  uint32_t left = 0;
  ASSERT_EQ(0u, ADC_BulkPoll(slot, &left));
  EXPECT_EQ(100000u, left) << "nothing has come yet";

  const std::vector<uint8_t> samples = Pattern(100000);
  Push(samples);
  ASSERT_EQ(0u, PollUntil(0, &left));
  EXPECT_EQ(0u, left);
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), buffer.begin()));
  EXPECT_EQ(0xEE, buffer[100000]) << "nothing written past the count";
  EXPECT_EQ(THREAD_PRIORITY_TIME_CRITICAL, Slot(slot).ADCWorker->Priority());

  std::vector<uint32_t> reads;
  for (const TLoggedTransfer& entry : Logged(1)) {
    EXPECT_EQ(0x86, entry.Transfer.pipeId);
    // Blocks are at most 31744 bytes: three of them make 95232, which leaves 4768 for the fourth
    // read.
    reads.push_back(entry.Transfer.bytesTransferred);
  }
  EXPECT_EQ(std::vector<uint32_t>({31744, 31744, 31744, 4768}), reads) << "the last block is what is left";
  ASSERT_EQ(0u, ADC_BulkPoll(slot, &left));
  EXPECT_EQ(0u, left) << "stays 0 after the end";
  // Aborting an ended worker returns its result, here 0, and does not turn it into an aborted one.
  EXPECT_EQ(0u, ADC_BulkAbort(slot)) << "an ended acquisition's result";
  ASSERT_EQ(0u, ADC_BulkPoll(slot, &left)) << "the abort changed nothing";
}

TEST_P(BulkAcquireTest, ShortReadsOfAnOddSizeLoseNoByte) {
  TRAVIX_SimSetInWait(sim, kPending);
  uint8_t buffer[4] = {};
  ASSERT_EQ(0u, ADC_BulkAcquire(slot, 4, buffer));
  // Three bytes end in the middle of the second sample. The next read has to continue at byte 3;
  // rounding down to whole samples would lose or overwrite a byte.
  Push({1, 2, 3});
  uint32_t left = 0;
  ASSERT_EQ(0u, PollUntil(1, &left));
  ASSERT_EQ(1u, left);
  Push({4});
  ASSERT_EQ(0u, PollUntil(0, &left));
  EXPECT_EQ(0u, left);
  EXPECT_EQ(std::vector<uint8_t>({1, 2, 3, 4}), std::vector<uint8_t>(buffer, buffer + 4));
}

TEST_P(BulkAcquireTest, ZeroBytesSendsTheRequestAndReadsNothing) {
  ASSERT_EQ(0u, ADC_BulkAcquire(slot, 0, nullptr));
  // Starts at 7 so that the 0 checked below must have been written by the poll.
  uint32_t left = 7;
  ASSERT_EQ(0u, PollUntil(0, &left));
  EXPECT_EQ(0u, left);
  std::vector<TLoggedTransfer> control = Logged(0);
  ASSERT_EQ(1u, control.size());
  EXPECT_EQ(0xBC, control[0].Transfer.request);
  EXPECT_EQ(0u, control[0].Transfer.value);
  EXPECT_EQ(0u, control[0].Transfer.index);
  EXPECT_TRUE(Logged(1).empty()) << "no empty bulk read";
  EXPECT_EQ(0u, ADC_BulkAbort(slot));
}

TEST_P(BulkAcquireTest, AbortWhileRunningEndsBeforeTheNextRead) {
  TRAVIX_SimSetInWait(sim, kPending);
  std::vector<uint8_t> buffer(100000);
  ASSERT_EQ(0u, ADC_BulkAcquire(slot, 100000, buffer.data()));
  ASSERT_EQ(0u, ADC_BulkAbort(slot)) << "asked while the worker waits for data";
  Push(Pattern(1000));  // completes a read that may be under way
  uint32_t left = 0;
  EXPECT_EQ(ERROR_OPERATION_ABORTED, PollUntil(0, &left));
  left = 12345;
  EXPECT_EQ(ERROR_OPERATION_ABORTED, ADC_BulkPoll(slot, &left));
  EXPECT_EQ(12345u, left) << "an error leaves the count unwritten";
  EXPECT_EQ(ERROR_OPERATION_ABORTED, ADC_BulkAbort(slot)) << "the ended worker's result";
  // The count may be 0 or 1, because the abort can arrive before the worker enters its first read
  // or while it waits there.
  EXPECT_LE(Logged(1).size(), 1u) << "no read after the abort";
  // The 99000 or more bytes that never came no longer count as left, otherwise the device would
  // stay busy.
  EXPECT_EQ(0u, Slot(slot).ADCWorker->BytesLeft.load());
}

TEST_P(BulkAcquireTest, FailuresComeBackThroughPollAndAbort) {
  std::vector<uint8_t> buffer(64);
  // The device waits for its start, which never comes, longer than the driver's time-out.
  TRAVIX_SimSetInWait(sim, 20);
  ASSERT_EQ(0u, ADC_BulkAcquire(slot, 64, buffer.data()));
  uint32_t left = 0;
  EXPECT_EQ(ERROR_SEM_TIMEOUT, PollUntil(0, &left));
  EXPECT_EQ(ERROR_SEM_TIMEOUT, ADC_BulkAbort(slot));
  EXPECT_EQ(ERROR_SEM_TIMEOUT, ADC_BulkPoll(slot, &left)) << "the failure stays";
  EXPECT_EQ(0u, Slot(slot).ADCWorker->BytesLeft.load()) << "a failed worker is not busy";

  // A failed acquire request is returned and makes no worker: the failed one stays.
  TRAVIX_SimFailNext(sim, 1, 0);
  EXPECT_EQ(ERROR_GEN_FAILURE, ADC_BulkAcquire(slot, 64, buffer.data()));
  // Had the failed request dropped the old worker, this would answer ERROR_FILE_NOT_FOUND, as it
  // does before any acquisition.
  EXPECT_EQ(ERROR_SEM_TIMEOUT, ADC_BulkPoll(slot, &left));
}

TEST_P(BulkAcquireTest, SecondAcquisitionWhileBytesAreLeftIsRefused) {
  TRAVIX_SimSetInWait(sim, kPending);
  std::vector<uint8_t> first(64), second(64);
  ASSERT_EQ(0u, ADC_BulkAcquire(slot, 64, first.data()));
  size_t logged = ReadSimLog(sim).size();
  EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, ADC_BulkAcquire(slot, 64, second.data()));
  EXPECT_EQ(logged, ReadSimLog(sim).size()) << "nothing sent";

  // Each buffer gets its own half of one pattern. Comparing both at the end shows that the second
  // worker left the first buffer alone.
  const std::vector<uint8_t> samples = Pattern(128);
  Push(std::vector<uint8_t>(samples.begin(), samples.begin() + 64));
  uint32_t left = 0;
  ASSERT_EQ(0u, PollUntil(0, &left));
  ASSERT_EQ(0u, ADC_BulkAcquire(slot, 64, second.data())) << "the first has ended";
  Push(std::vector<uint8_t>(samples.begin() + 64, samples.end()));
  ASSERT_EQ(0u, PollUntil(0, &left));
  EXPECT_TRUE(std::equal(second.begin(), second.end(), samples.begin() + 64));
  EXPECT_TRUE(std::equal(first.begin(), first.end(), samples.begin()));
}

// Runs each parameterized test once per driver path, with the path's name as the suffix of the
// test name.
INSTANTIATE_TEST_SUITE_P(BothPaths, BulkAcquireTest, ::testing::Values(kCy, kWin),
                         [](const auto& info) { return info.param == kCy ? "CyUSB" : "WinUSB"; });

class BulkAcquireChecksTest : public TSimTest {};

TEST_F(BulkAcquireChecksTest, RefusalsSendNothing) {
  uint32_t sim = 0;
  uint32_t slot = AttachAndFind(0x8040, kWin, &sim);
  uint32_t left = 0;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, ADC_BulkPoll(slot, &left)) << "no acquisition yet";
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, ADC_BulkAbort(slot));
  uint8_t buffer[8];
  TRAVIX_SimLogClear(sim);
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ADC_BulkAcquire(slot, 7, buffer)) << "an odd count is no whole samples";
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ADC_BulkAcquire(slot, 8, nullptr));
  EXPECT_TRUE(ReadSimLog(sim).empty());
  // An acquisition has to exist before the next check, or the poll could answer
  // ERROR_FILE_NOT_FOUND instead. Zero bytes give one without any data to wait for.
  ASSERT_EQ(0u, ADC_BulkAcquire(slot, 0, nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ADC_BulkPoll(slot, nullptr));

  uint32_t dio = AttachAndFind(0x8001, kWin);
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, ADC_BulkAcquire(dio, 8, buffer));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, ADC_BulkPoll(dio, &left));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, ADC_BulkAbort(dio));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, ADC_BulkAcquire(5, 8, buffer));
  EXPECT_EQ(ERROR_INVALID_INDEX, ADC_BulkPoll(40, &left));
}

TEST_F(BulkAcquireChecksTest, RetiredCallsAnswerNotSupported) {
  // No device is attached and 40 is out of range, yet the answer is the same for each index: these
  // calls refuse before the index matters.
  for (uint32_t index : {0u, 40u, TRAVIX_DEVICE_INDEX_ONLY}) {
    EXPECT_EQ(ERROR_NOT_SUPPORTED, ADC_Start(index));
    EXPECT_EQ(ERROR_NOT_SUPPORTED, ADC_Stop(index));
    EXPECT_EQ(ERROR_NOT_SUPPORTED, ADC_BulkMode(index, 1));
  }
}

}  // namespace
}  // namespace travix::test
