// Sleeping on a 32-bit word until another thread changes it: the Linux futex, or a portable
// form with condition variables elsewhere. The waits of sync.cpp sleep here.
#include <climits>

#if defined(__linux__) && !defined(TRAVIX_PORTABLE_FUTEX)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#else
#include <chrono>
#include <condition_variable>
#include <mutex>
#endif

#include "os/posix/kernel_object.h"

namespace travix::platform {

#if defined(__linux__) && !defined(TRAVIX_PORTABLE_FUTEX)
void FutexWait(std::atomic<uint32_t>* word, uint32_t expected, int64_t deadlineNs) {
  timespec ts;
  timespec* until = nullptr;
  if (deadlineNs >= 0) {
    ts.tv_sec = static_cast<time_t>(deadlineNs / 1000000000);
    ts.tv_nsec = static_cast<long>(deadlineNs % 1000000000);
    until = &ts;
  }
  // The bitset form takes an absolute CLOCK_MONOTONIC deadline: no recomputation on retries.
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG,
          expected, until, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void FutexWakeAll(std::atomic<uint32_t>* word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT_MAX,
          nullptr, nullptr, 0);
}
#else
// Without futexes: a small table of condition variables hashed by address.
namespace {
struct Bucket {
  std::mutex lock;
  std::condition_variable cv;
};
Bucket& BucketOf(const void* p) {
  static Bucket* const buckets = new Bucket[64];
  return buckets[(reinterpret_cast<uintptr_t>(p) >> 4) % 64];
}
}  // namespace

void FutexWait(std::atomic<uint32_t>* word, uint32_t expected, int64_t deadlineNs) {
  Bucket& b = BucketOf(word);
  std::unique_lock lock(b.lock);
  if (word->load(std::memory_order_relaxed) != expected) return;
  if (deadlineNs < 0) {
    b.cv.wait(lock);
  } else if (int64_t left = deadlineNs - MonotonicNs(); left > 0) {
    b.cv.wait_for(lock, std::chrono::nanoseconds(left));
  }
}

void FutexWakeAll(std::atomic<uint32_t>* word) {
  Bucket& b = BucketOf(word);
  std::lock_guard lock(b.lock);
  b.cv.notify_all();
}
#endif

}  // namespace travix::platform
