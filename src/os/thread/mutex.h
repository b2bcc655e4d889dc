// TMutex, TRecursiveMutex and TCondition: the library's locks and condition variable.
//
// Elsewhere they are the standard ones. On Windows the standard ones come from winpthreads,
// whose mutex allocates on its first lock and makes an event on its first contention, while
// libstdc++ never destroys a std::mutex there (its destructor is trivial): each mutex freed, and
// every unload of the DLL, would leave memory and handles behind. SRW locks and condition
// variables need neither, and start constant-initialised, so a static one needs no guard.
// The types meet the standard's Lockable requirements: std::lock_guard and std::unique_lock
// take them as they take std::mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(_WIN32)
#include <atomic>

#include "os/win32.h"
#endif

namespace travix {

#if defined(_WIN32)

class TMutex {
 public:
  constexpr TMutex() noexcept = default;
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;

  void lock() noexcept { AcquireSRWLockExclusive(&lock_); }
  bool try_lock() noexcept { return TryAcquireSRWLockExclusive(&lock_) != 0; }
  void unlock() noexcept { ReleaseSRWLockExclusive(&lock_); }
  SRWLOCK* native_handle() noexcept { return &lock_; }

 private:
  SRWLOCK lock_{};
};

// An SRW lock cannot be taken twice by one thread: the owner and its depth are kept beside it.
class TRecursiveMutex {
 public:
  constexpr TRecursiveMutex() noexcept = default;
  TRecursiveMutex(const TRecursiveMutex&) = delete;
  TRecursiveMutex& operator=(const TRecursiveMutex&) = delete;

  void lock() noexcept {
    if (Owned()) {
      ++depth_;
      return;
    }
    lock_.lock();
    Own();
  }
  bool try_lock() noexcept {
    if (Owned()) {
      ++depth_;
      return true;
    }
    if (!lock_.try_lock()) return false;
    Own();
    return true;
  }
  void unlock() noexcept {
    if (--depth_ != 0) return;
    owner_.store(0, std::memory_order_relaxed);
    lock_.unlock();
  }

 private:
  // Only the owner itself can find its own id here; another thread reads 0 or someone else's.
  bool Owned() const noexcept { return owner_.load(std::memory_order_relaxed) == GetCurrentThreadId(); }
  void Own() noexcept {
    owner_.store(GetCurrentThreadId(), std::memory_order_relaxed);
    depth_ = 1;
  }

  TMutex lock_;
  std::atomic<DWORD> owner_{0};
  unsigned depth_ = 0;  // the owner's only
};

class TCondition {
 public:
  constexpr TCondition() noexcept = default;
  TCondition(const TCondition&) = delete;
  TCondition& operator=(const TCondition&) = delete;

  void notify_one() noexcept { WakeConditionVariable(&condition_); }
  void notify_all() noexcept { WakeAllConditionVariable(&condition_); }

  void wait(std::unique_lock<TMutex>& lock) noexcept { Block(lock, INFINITE); }
  template <class TPredicate>
  void wait(std::unique_lock<TMutex>& lock, TPredicate ready) {
    while (!ready()) wait(lock);
  }

  // Rounded up to whole milliseconds, so a short wait never turns into a spin.
  template <class TRep, class TPeriod>
  std::cv_status wait_for(std::unique_lock<TMutex>& lock, const std::chrono::duration<TRep, TPeriod>& time) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(time).count();
    const DWORD wait = ms <= 0 ? 0 : ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms);
    return Block(lock, wait) ? std::cv_status::no_timeout : std::cv_status::timeout;
  }
  template <class TClock, class TDuration>
  std::cv_status wait_until(std::unique_lock<TMutex>& lock, const std::chrono::time_point<TClock, TDuration>& when) {
    wait_for(lock, when - TClock::now());
    return TClock::now() < when ? std::cv_status::no_timeout : std::cv_status::timeout;
  }

 private:
  // False when the time ran out; a wake-up, spurious or not, gives true.
  bool Block(std::unique_lock<TMutex>& lock, DWORD ms) noexcept {
    if (SleepConditionVariableSRW(&condition_, lock.mutex()->native_handle(), ms, 0)) return true;
    return GetLastError() != ERROR_TIMEOUT;
  }

  CONDITION_VARIABLE condition_{};
};

#else

using TMutex = std::mutex;
using TRecursiveMutex = std::recursive_mutex;
using TCondition = std::condition_variable;

#endif

}  // namespace travix
