// A byte queue in one growing ring buffer: bulk IN data waiting to be read, bulk OUT data
// captured for the test. It grows by doubling and never shrinks, so a steady stream moves
// bytes without allocating. Not guarded: its owner's lock covers it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace travix::sim {

class TByteRing {
 public:
  static constexpr size_t kUnbounded = SIZE_MAX;

  // At most `limit` bytes are kept; a push beyond it drops the oldest.
  explicit TByteRing(size_t limit = kUnbounded) : Limit(limit) {}

  void Push(const uint8_t* data, size_t size);
  // Moves up to `size` bytes, oldest first, to out; returns the count moved.
  size_t Take(uint8_t* out, size_t size);
  size_t Size() const { return Count; }

 private:
  size_t Wrap(size_t at) const { return at >= Capacity ? at - Capacity : at; }
  void Drop(size_t size);
  void CopyOut(uint8_t* out, size_t size) const;
  void Reserve(size_t needed);

  std::unique_ptr<uint8_t[]> pBytes;
  size_t Capacity = 0;
  size_t Head = 0;   // position of the oldest byte
  size_t Count = 0;  // bytes held
  size_t Limit;
};

}  // namespace travix::sim
