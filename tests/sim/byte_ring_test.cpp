#include "sim/byte_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

namespace travix::sim {
namespace {

// Pushes and takes of mixed sizes against a plain queue: they wrap the ring, grow it while
// wrapped, and (with a limit) drop the oldest bytes, a whole push at times.
TEST(ByteRingTest, ActsAsAQueueThatKeepsTheNewestLimitBytes) {
  for (size_t limit : {TByteRing::kUnbounded, size_t{100000}, size_t{1000}}) {
    SCOPED_TRACE(limit);
    TByteRing ring(limit);
    std::deque<uint8_t> model;
    std::mt19937 random(limit & 0xFFFF);
    uint64_t position = 0;  // bytes get values no shifted copy repeats
    for (int step = 0; step < 600; ++step) {
      size_t size = random() % 2 ? random() % 300 : random() % 40000;
      if (random() % 2) {
        std::vector<uint8_t> bytes(size);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>((position++ * 0x9E3779B97F4A7C15ull) >> 56);
        ring.Push(bytes.data(), size);
        model.insert(model.end(), bytes.begin(), bytes.end());
        if (model.size() > limit) model.erase(model.begin(), model.end() - limit);
      } else {
        std::vector<uint8_t> out(size);
        size_t moved = ring.Take(out.data(), size);
        ASSERT_EQ(std::min(size, model.size()), moved) << "step " << step;
        ASSERT_TRUE(std::equal(out.begin(), out.begin() + moved, model.begin())) << "step " << step;
        model.erase(model.begin(), model.begin() + moved);
      }
      ASSERT_EQ(model.size(), ring.Size()) << "step " << step;
    }
  }
}

}  // namespace
}  // namespace travix::sim
