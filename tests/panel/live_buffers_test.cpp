// The panel's live data path: the callback's queue and the min/max buckets.
#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

#include "../../tools/travix/panel/live_decimator.h"
#include "../../tools/travix/panel/live_queue.h"

namespace travix::cli::panel {
namespace {

std::vector<uint16_t> DrainAll(TSampleQueue& queue) {
  std::vector<uint16_t> got;
  queue.Drain([&](const uint16_t* samples, size_t count) { got.insert(got.end(), samples, samples + count); });
  return got;
}

TEST(PanelSampleQueue, KeepsOrderAcrossTheWrap) {
  TSampleQueue queue(10);
  std::vector<uint16_t> first{1, 2, 3, 4, 5, 6}, second{7, 8, 9, 10, 11, 12, 13};
  ASSERT_TRUE(queue.Put(first.data(), first.size()));
  EXPECT_EQ(DrainAll(queue), first);
  ASSERT_TRUE(queue.Put(second.data(), second.size()));  // runs over the end of the storage
  EXPECT_EQ(DrainAll(queue), second);
  EXPECT_TRUE(DrainAll(queue).empty());
}

TEST(PanelSampleQueue, RefusesABufferThatDoesNotFitWhole) {
  TSampleQueue queue(8);
  std::vector<uint16_t> five{1, 2, 3, 4, 5}, four{6, 7, 8, 9}, three{10, 11, 12};
  ASSERT_TRUE(queue.Put(five.data(), five.size()));
  EXPECT_FALSE(queue.Put(four.data(), four.size()));  // 3 places left: nothing of it goes in
  EXPECT_TRUE(queue.Put(three.data(), three.size()));
  EXPECT_EQ(DrainAll(queue), (std::vector<uint16_t>{1, 2, 3, 4, 5, 10, 11, 12}));
}

// A producer thread and a consumer: every chunk arrives whole and in order, or not at all.
TEST(PanelSampleQueue, ChunksArriveWholeBetweenThreads) {
  constexpr uint16_t kChunk = 64, kChunks = 2000;
  TSampleQueue queue(kChunk * 8);
  std::atomic<bool> bDone{false};
  std::thread producer([&] {
    std::vector<uint16_t> chunk(kChunk);
    for (uint16_t c = 0; c < kChunks; ++c) {
      std::iota(chunk.begin(), chunk.end(), uint16_t(c * 7));
      queue.Put(chunk.data(), chunk.size());  // a full queue drops the chunk
    }
    bDone = true;
  });
  std::vector<uint16_t> got;
  while (!bDone.load()) {
    auto more = DrainAll(queue);
    got.insert(got.end(), more.begin(), more.end());
  }
  producer.join();
  auto rest = DrainAll(queue);
  got.insert(got.end(), rest.begin(), rest.end());
  ASSERT_EQ(got.size() % kChunk, 0u);
  ASSERT_FALSE(got.empty());
  int last = -1;
  for (size_t at = 0; at < got.size(); at += kChunk) {
    int chunk = got[at] / 7;
    EXPECT_GT(chunk, last);
    last = chunk;
    for (uint16_t i = 0; i < kChunk; ++i) ASSERT_EQ(got[at + i], uint16_t(chunk * 7 + i));
  }
}

TEST(PanelDecimator, BucketsHoldEachColumnsMinAndMaxInVolts) {
  // Column 0: volts = counts; column 1: volts = -10 + counts / 2. Three scans a bucket.
  TDecimator buckets({{0.f, 1.f}, {-10.f, 0.5f}}, 3, 2);
  std::vector<uint16_t> scans{5, 20, 1, 40, 9, 0,   // bucket 1: col0 1..9, col1 -10..10
                              2, 2,  3, 4,  4, 6,   // bucket 2: col0 2..4, col1 -9..-7
                              7, 8,  6, 2,  0, 0};  // bucket 3
  buckets.Add(scans.data(), 5);  // cut in the middle of a scan
  buckets.Add(scans.data() + 5, scans.size() - 5);
  EXPECT_EQ(buckets.LastSeq(), 3u);
  EXPECT_EQ(buckets.TotalScans(), 9u);
  auto kept = buckets.After(0, 100);
  ASSERT_EQ(kept.size(), 2u);  // the oldest is gone: two are kept
  EXPECT_EQ(kept[0]->Seq, 2u);
  EXPECT_EQ(kept[0]->MinMax, (std::vector<float>{2, 4, -9, -7}));
  EXPECT_EQ(kept[1]->MinMax, (std::vector<float>{0, 7, -10, -6}));
  EXPECT_EQ(buckets.After(2, 100).size(), 1u);
  EXPECT_TRUE(buckets.After(3, 100).empty());
  ASSERT_EQ(buckets.After(0, 1).size(), 1u);  // the newest when only one is asked for
  EXPECT_EQ(buckets.After(0, 1)[0]->Seq, 3u);
}

}  // namespace
}  // namespace travix::cli::panel
