// A value that one thread may replace while others read it, with no order implied.
#pragma once

#include <atomic>

namespace travix {

// The capability fields of a slot are written when a slot is refilled (perhaps with another
// product) while a worker of the device that was there may still read them; each read sees the
// old or the new value whole. Reads and writes look like those of a plain field.
template <class T>
class TRelaxed {
 public:
  constexpr TRelaxed(T value = T()) noexcept : Value(value) {}
  // Not copied: that would let a field pass through printf's "..." as an object.
  TRelaxed(const TRelaxed&) = delete;
  T operator=(const TRelaxed& other) noexcept { return *this = other.Get(); }

  operator T() const noexcept { return Value.load(std::memory_order_relaxed); }
  T operator=(T value) noexcept {
    Value.store(value, std::memory_order_relaxed);
    return value;
  }
  T Get() const noexcept { return *this; }

 private:
  std::atomic<T> Value;
};

}  // namespace travix
