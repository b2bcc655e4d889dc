#include "sim/byte_ring.h"

#include <algorithm>
#include <cstring>

namespace travix::sim {

namespace {

// Small transfers should not grow the buffer step by step.
constexpr size_t kMinCapacity = 64 * 1024;

}  // namespace

void TByteRing::Push(const uint8_t* data, size_t size) {
  if (size >= Limit) {
    // Only the newest bytes of this push survive.
    data += size - Limit;
    size = Limit;
    Drop(Count);
  } else if (size > Limit - Count) {
    Drop(Count + size - Limit);
  }
  if (size == 0) return;
  Reserve(Count + size);
  size_t tail = Wrap(Head + Count);
  size_t first = std::min(size, Capacity - tail);
  std::memcpy(&pBytes[tail], data, first);
  std::memcpy(&pBytes[0], data + first, size - first);
  Count += size;
}

size_t TByteRing::Take(uint8_t* out, size_t size) {
  size = std::min(size, Count);
  CopyOut(out, size);
  Drop(size);
  return size;
}

void TByteRing::Drop(size_t size) {
  Head = Wrap(Head + size);
  Count -= size;
  if (Count == 0) Head = 0;
}

void TByteRing::CopyOut(uint8_t* out, size_t size) const {
  if (size == 0) return;
  size_t first = std::min(size, Capacity - Head);
  std::memcpy(out, &pBytes[Head], first);
  std::memcpy(out + first, &pBytes[0], size - first);
}

void TByteRing::Reserve(size_t needed) {
  if (needed <= Capacity) return;
  // needed never passes Limit: Push dropped enough first.
  size_t capacity = std::min(std::max({needed, 2 * Capacity, kMinCapacity}), Limit);
  auto bytes = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  CopyOut(bytes.get(), Count);
  pBytes = std::move(bytes);
  Capacity = capacity;
  Head = 0;
}

}  // namespace travix::sim
