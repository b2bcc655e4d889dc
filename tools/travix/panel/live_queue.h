// The live stream's hand-over: the acquisition callback puts samples in, the drain thread takes
// them out. Single producer, single consumer, fixed size, no lock: the callback never waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

namespace travix::cli::panel {

class TSampleQueue {
 public:
  explicit TSampleQueue(size_t capacity) : Capacity(capacity), Samples(new uint16_t[capacity]) {}

  // All of `count` samples, or none when they do not fit: a buffer holds whole scans, so
  // dropping whole buffers keeps every later sample in its channel's column. False: dropped.
  bool Put(const uint16_t* samples, size_t count) {
    uint64_t w = Written.load(std::memory_order_relaxed), r = Read.load(std::memory_order_acquire);
    if (count > Capacity - (w - r)) return false;
    size_t at = size_t(w % Capacity), first = count < Capacity - at ? count : Capacity - at;
    std::memcpy(&Samples[at], samples, first * sizeof *samples);
    std::memcpy(&Samples[0], samples + first, (count - first) * sizeof *samples);
    Written.store(w + count, std::memory_order_release);
    return true;
  }

  // Hands the waiting samples to `take(pointer, count)` in up to two pieces, then frees them.
  template <typename TTake>
  size_t Drain(TTake&& take) {
    uint64_t r = Read.load(std::memory_order_relaxed), w = Written.load(std::memory_order_acquire);
    size_t count = size_t(w - r), at = size_t(r % Capacity), first = count < Capacity - at ? count : Capacity - at;
    if (first) take(&Samples[at], first);
    if (count > first) take(&Samples[0], count - first);
    Read.store(w, std::memory_order_release);
    return count;
  }

 private:
  const size_t Capacity;
  std::unique_ptr<uint16_t[]> Samples;
  std::atomic<uint64_t> Written{0}, Read{0};
};

}  // namespace travix::cli::panel
