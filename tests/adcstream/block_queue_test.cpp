// Block-queue acquisition: every sample once and in order through the takes, the queue's limit
// and what it counts, the end, and the codes.
#include <vector>

#include "adcstream/stream_fixture.h"

namespace travix::test {
namespace {

// Runs block-queue acquisitions on a simulated ADC attached over the path that GetParam gives, and
// checks what comes out of the queue against the numbers the device puts in its samples. A case
// starts the queue, then either takes blocks with Take or lets them pile up, and compares the
// samples through Continues. ADC_BulkContinuousEnd stops the device but not the taking: queued
// blocks can still be taken until ERROR_HANDLE_EOF. Both the block numbers and the sample numbers
// run on over dropped blocks, so a gap shows in them and not only in the drop counts.
class BlockQueueTest : public TOnEachPath<TStreamTest> {
 protected:
  // One block is 4096 samples of two bytes, so block n starts at sample n * 4096, for example
  // block 3 at 12288.
  static constexpr uint32_t kBlockBytes = 8192;

  // Takes one block into `samples`; the take's code.
  uint32_t Take(uint32_t slot, std::vector<uint16_t>& samples, TTravixBlockInfo& info, uint32_t timeoutMs = 10000) {
    // Grown back to a whole block before each take, because the resize below may have left the
    // vector short or empty and the take writes through its raw pointer.
    samples.assign(kBlockBytes / 2, 0);
    info = TTravixBlockInfo{};
    const uint32_t code = TRAVIX_BlockQueueTake(slot, samples.data(), kBlockBytes, &info, timeoutMs);
    // A short block keeps only the samples it really has, and a failed take leaves none, so
    // callers can add samples.size() to their running count.
    samples.resize(code == 0 ? info.bytes / 2 : 0);
    return code;
  }
  // Whether `samples` continue the device's running number from sample `first`.
  static bool Continues(const std::vector<uint16_t>& samples, uint64_t first) {
    // The device's number wraps at kSequencePeriod, so the expected value is reduced the same way.
    // An empty vector counts as continuing.
    for (size_t i = 0; i < samples.size(); ++i)
      if (samples[i] != (first + i) % kSequencePeriod) return false;
    return true;
  }
};

TEST_P(BlockQueueTest, EverySampleOnceInOrderThenTheEnd) {
  uint32_t sim = 0;
  const uint32_t slot = AttachAdc(GetParam(), &sim);
  ASSERT_EQ(0u, TRAVIX_BlockQueueStart(slot, kBlockBytes, 0, nullptr));
  std::vector<uint16_t> samples;
  TTravixBlockInfo info{};
  uint64_t taken = 0, lastArrival = 0;
  for (uint64_t block = 0; block < 40; ++block) {
    ASSERT_EQ(0u, Take(slot, samples, info));
    EXPECT_EQ(block, info.index);
    EXPECT_EQ(taken, info.firstSample);
    EXPECT_EQ(0u, info.droppedBlocks);
    EXPECT_GE(info.arrivalMonotonicNs, lastArrival);
    EXPECT_GT(info.arrivalUtcNs, 1'600'000'000'000'000'000);  // a time of this century, in ns
    ASSERT_TRUE(Continues(samples, taken)) << "block " << block;
    taken += samples.size();
    lastArrival = info.arrivalMonotonicNs;
  }
  ASSERT_EQ(0u, ADC_BulkContinuousEnd(slot, nullptr));
  // What was queued at the end, then what the device still held, is taken after it.
  uint32_t code = 0;
  // A timeout of 0 is enough here: the device has been stopped, so there is nothing to wait for.
  // The sizes are summed rather than assumed, as the last block may be short.
  while ((code = Take(slot, samples, info, 0)) == 0) {
    ASSERT_TRUE(Continues(samples, taken));
    taken += samples.size();
  }
  EXPECT_EQ(uint32_t(ERROR_HANDLE_EOF), code);
  EXPECT_EQ(SimStatus(sim).samplesSent, taken) << "every sample the device sent was taken";
  TTravixBlockQueueStatus status{};
  ASSERT_EQ(0u, TRAVIX_BlockQueueStatus(slot, &status));
  EXPECT_EQ(taken, status.samples);
  EXPECT_EQ(0u, status.droppedBlocks);
  EXPECT_EQ(0u, status.queued);
  EXPECT_EQ(1u, status.ended);
}

TEST_P(BlockQueueTest, AFullQueueDropsNewBlocksAndCountsThem) {
  uint32_t sim = 0;
  const uint32_t slot = AttachAdc(GetParam(), &sim);
  ASSERT_EQ(0u, TRAVIX_BlockQueueStart(slot, kBlockBytes, 2, nullptr));
  // Nobody takes while the device sends well over two blocks.
  ASSERT_TRUE(Eventually([&] { return SimStatus(sim).samplesSent > 8 * kBlockBytes / 2; }));
  TTravixBlockQueueStatus status{};
  // Samples sent are not yet blocks queued, so the drop itself is awaited too before the counts
  // are checked.
  ASSERT_TRUE(Eventually([&] { return TRAVIX_BlockQueueStatus(slot, &status) == 0 && status.droppedBlocks > 0; }));
  EXPECT_EQ(2u, status.queued);
  // Blocks are dropped whole: 3 dropped blocks are 12288 samples.
  EXPECT_EQ(status.droppedSamples, status.droppedBlocks * kBlockBytes / 2);
  EXPECT_EQ(0u, status.ended);
  std::vector<uint16_t> samples;
  TTravixBlockInfo info{};
  // Blocks 0 and 1 come out first, which shows that a full queue keeps its oldest blocks and
  // refuses the newer ones.
  ASSERT_EQ(0u, Take(slot, samples, info));
  EXPECT_EQ(0u, info.index);
  ASSERT_EQ(0u, Take(slot, samples, info));
  EXPECT_EQ(1u, info.index);
  // The next block kept says what was dropped before it; its numbers count the dropped ones.
  ASSERT_EQ(0u, Take(slot, samples, info));
  EXPECT_GT(info.droppedBlocks, 0u);
  EXPECT_EQ(info.droppedSamples, info.droppedBlocks * kBlockBytes / 2);
  // If 7 blocks were dropped after blocks 0 and 1, this one has index 9 and starts at sample
  // 36864.
  EXPECT_EQ(2 + info.droppedBlocks, info.index);
  EXPECT_EQ(info.index * kBlockBytes / 2, info.firstSample);
  EXPECT_TRUE(Continues(samples, info.firstSample)) << "the samples are the ones its numbers say";
  ASSERT_EQ(0u, ADC_BulkContinuousEnd(slot, nullptr));
}

TEST_P(BlockQueueTest, Codes) {
  uint32_t sim = 0;
  const uint32_t slot = AttachAdc(GetParam(), &sim);
  std::vector<uint16_t> samples(kBlockBytes / 2);
  TTravixBlockInfo info{};
  EXPECT_EQ(uint32_t(ERROR_HANDLE_EOF), TRAVIX_BlockQueueTake(slot, samples.data(), kBlockBytes, &info, 0))
      << "no block-queue acquisition yet";
  EXPECT_EQ(uint32_t(ERROR_INVALID_USER_BUFFER), TRAVIX_BlockQueueStart(slot, 1000, 0, nullptr));
  EXPECT_EQ(uint32_t(ERROR_INVALID_USER_BUFFER), TRAVIX_BlockQueueStart(slot, 0, 0, nullptr));
  double rate = 0;
  EXPECT_EQ(uint32_t(ERROR_INVALID_PARAMETER), TRAVIX_BlockQueueStart(slot, kBlockBytes, 0, &rate));

  // Set before the start, so that no block can be ready while the timeouts below are checked.
  ASSERT_EQ(0u, TRAVIX_SimAdcStreamMode(sim, TRAVIX_SIM_STREAM_PACED, 100));  // a block in 40 s
  ASSERT_EQ(0u, TRAVIX_BlockQueueStart(slot, kBlockBytes, 0, nullptr));
  // The refused second start leaves the first one running: the takes after it time out instead of
  // reporting the end.
  EXPECT_EQ(uint32_t(ERROR_TOO_MANY_OPEN_FILES), TRAVIX_BlockQueueStart(slot, kBlockBytes, 0, nullptr));
  EXPECT_EQ(uint32_t(ERROR_SEM_TIMEOUT), TRAVIX_BlockQueueTake(slot, samples.data(), kBlockBytes, &info, 0));
  EXPECT_EQ(uint32_t(ERROR_SEM_TIMEOUT), TRAVIX_BlockQueueTake(slot, samples.data(), kBlockBytes, &info, 20));
  EXPECT_EQ(uint32_t(ERROR_INVALID_PARAMETER), TRAVIX_BlockQueueTake(slot, nullptr, kBlockBytes, &info, 0));
  EXPECT_EQ(uint32_t(ERROR_INVALID_PARAMETER), TRAVIX_BlockQueueTake(slot, samples.data(), kBlockBytes, nullptr, 0));
  ASSERT_EQ(0u, TRAVIX_SimAdcStreamMode(sim, TRAVIX_SIM_STREAM_PACED, kTestRate));
  ASSERT_EQ(0u, ADC_BulkContinuousEnd(slot, nullptr));

  // A buffer smaller than the block leaves the block queued and says its size.
  ASSERT_EQ(0u, TRAVIX_BlockQueueStart(slot, kBlockBytes, 0, nullptr));
  // The long timeout lets the first block arrive; the retry with the full size can then use 0,
  // since the block is still at the head.
  EXPECT_EQ(uint32_t(ERROR_INSUFFICIENT_BUFFER), TRAVIX_BlockQueueTake(slot, samples.data(), 512, &info, 10000));
  EXPECT_EQ(kBlockBytes, info.bytes);
  EXPECT_EQ(0u, TRAVIX_BlockQueueTake(slot, samples.data(), kBlockBytes, &info, 0));
  EXPECT_EQ(0u, info.index) << "the same block, taken now";
  ASSERT_EQ(0u, ADC_BulkContinuousEnd(slot, nullptr));

  // Another kind of acquisition replaces the queue: nothing left to take.
  TRecorder recorder;
  ASSERT_EQ(0u, ADC_BulkContinuousCallbackStart(slot, kBlockBytes, 4, recorder.Register(), TRecorder::Callback));
  EXPECT_EQ(uint32_t(ERROR_HANDLE_EOF), TRAVIX_BlockQueueTake(slot, samples.data(), kBlockBytes, &info, 0));
  ASSERT_EQ(0u, ADC_BulkContinuousEnd(slot, nullptr));
}

TEST_P(BlockQueueTest, ANewDeviceInTheSlotHasNoBlocksOfTheOldOne) {
  uint32_t sim = 0;
  uint32_t slot = AttachAdc(GetParam(), &sim);
  ASSERT_EQ(0u, TRAVIX_BlockQueueStart(slot, kBlockBytes, 0, nullptr));
  TTravixBlockQueueStatus status{};
  ASSERT_TRUE(Eventually([&] { return TRAVIX_BlockQueueStatus(slot, &status) == 0 && status.queued > 0; }));
  ASSERT_EQ(0u, ADC_BulkContinuousEnd(slot, nullptr));  // its blocks stay queued
  ResetLibrary();
  TRAVIX_SimReset();
  // The new device must get the same slot, or the codes below would say nothing about blocks left
  // over from the old one.
  ASSERT_EQ(slot, AttachAdc(GetParam(), &sim));
  std::vector<uint16_t> samples(kBlockBytes / 2);
  TTravixBlockInfo info{};
  EXPECT_EQ(uint32_t(ERROR_HANDLE_EOF), TRAVIX_BlockQueueTake(slot, samples.data(), kBlockBytes, &info, 0));
  EXPECT_EQ(uint32_t(ERROR_HANDLE_EOF), TRAVIX_BlockQueueStatus(slot, &status));
}

TRAVIX_ON_BOTH_PATHS(BlockQueueTest);

}  // namespace
}  // namespace travix::test
