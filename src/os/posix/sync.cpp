// Mutexes, semaphores, events, and the waits on them and on threads.
//
// Each waitable object has one 32-bit state word. The common operations (take a free mutex,
// take a semaphore count, set an event...) are a single CAS on it. Whatever must be atomic over
// several objects, or has to sleep, takes the object's internal lock bit instead: a waiter locks
// all its objects in address order, checks and consumes under the locks, or links a wait block
// (on its own stack) onto every object and sleeps on its own futex word. A state change on an
// object with wait blocks goes through the lock and bumps each waiter's word.
#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <new>
#include <utility>


#include "os/posix/kernel_object.h"

namespace travix::platform {

struct Waiter {
  std::atomic<uint32_t> seq{0};
};


namespace {

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

template <class T, class... Args>
T* MakeObject(Args&&... args) {
  try {
    return new T(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

inline void LinkOwned(MutexObject* m) {
  ThreadRecord& r = tlsRecord;
  m->ownPrev = nullptr;
  m->ownNext = r.owned;
  if (r.owned != nullptr) r.owned->ownPrev = m;
  r.owned = m;
}

inline void UnlinkOwned(MutexObject* m) {
  if (m->ownPrev != nullptr) {
    m->ownPrev->ownNext = m->ownNext;
  } else {
    tlsRecord.owned = m->ownNext;
  }
  if (m->ownNext != nullptr) m->ownNext->ownPrev = m->ownPrev;
}

inline void TakeOwnership(MutexObject* m, DWORD tid) {
  m->owner.store(tid, std::memory_order_relaxed);
  m->recursion = 1;
  LinkOwned(m);
}

bool IsSignalled(const KernelObject* o, uint32_t state, DWORD tid) {
  switch (o->type) {
    case ObjectType::Mutex:
      return (state & kMutexOwned) == 0 ||
             static_cast<const MutexObject*>(o)->owner.load(std::memory_order_relaxed) == tid;
    case ObjectType::Semaphore:
      return state != 0;
    case ObjectType::Event:
    case ObjectType::Thread:
      return (state & kSignalled) != 0;
    case ObjectType::File:
      break;
  }
  return false;
}

// Takes what a satisfied wait takes from the object; true for an abandoned mutex.
bool Consume(KernelObject* o, uint32_t& state, DWORD tid) {
  switch (o->type) {
    case ObjectType::Mutex: {
      auto* m = static_cast<MutexObject*>(o);
      if ((state & kMutexOwned) != 0) {  // ours already
        ++m->recursion;
        return false;
      }
      const bool abandoned = (state & kMutexAbandoned) != 0;
      state = (state & ~kMutexAbandoned) | kMutexOwned;
      TakeOwnership(m, tid);
      return abandoned;
    }
    case ObjectType::Semaphore:
      --state;
      break;
    case ObjectType::Event:
      if (!static_cast<EventObject*>(o)->manualReset) state &= ~kSignalled;
      break;
    case ObjectType::Thread:
    case ObjectType::File:
      break;
  }
  return false;
}

void LinkBlock(KernelObject* o, WaitBlock* b) {
  b->prev = nullptr;
  b->next = o->waiters;
  if (o->waiters != nullptr) o->waiters->prev = b;
  o->waiters = b;
}

void UnlinkBlock(KernelObject* o, WaitBlock* b) {
  if (b->prev != nullptr) {
    b->prev->next = b->next;
  } else {
    o->waiters = b->next;
  }
  if (b->next != nullptr) b->next->prev = b->prev;
}

// The general wait, for one or several validated objects.
DWORD WaitOn(KernelObject* const* objects, DWORD count, bool waitAll, DWORD milliseconds) {
  const DWORD tid = CurrentThreadId();

  // Distinct objects in address order: the order locks are taken in, so that overlapping
  // multi-object waits cannot deadlock.
  KernelObject* order[MAXIMUM_WAIT_OBJECTS];
  DWORD distinct = 0;
  const std::less<KernelObject*> before;
  for (DWORD i = 0; i < count; ++i) {
    KernelObject* o = objects[i];
    DWORD at = distinct;
    while (at > 0 && before(o, order[at - 1])) --at;
    if (at > 0 && order[at - 1] == o) continue;
    std::memmove(&order[at + 1], &order[at], (distinct - at) * sizeof(order[0]));
    order[at] = o;
    ++distinct;
  }
  if (waitAll && distinct != count) {  // as Windows: the same object twice in a wait-all
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  uint8_t slot[MAXIMUM_WAIT_OBJECTS];  // index into order[] for each objects[i]
  for (DWORD i = 0; i < count; ++i) {
    DWORD k = 0;
    while (order[k] != objects[i]) ++k;
    slot[i] = static_cast<uint8_t>(k);
  }

  uint32_t state[MAXIMUM_WAIT_OBJECTS];
  WaitBlock blocks[MAXIMUM_WAIT_OBJECTS];
  Waiter waiter;
  const int64_t deadline =
      milliseconds == INFINITE ? -1 : MonotonicNs() + int64_t{milliseconds} * 1000000;
  bool linked = false;
  for (;;) {
    for (DWORD k = 0; k < distinct; ++k) state[k] = LockObject(order[k]);
    if (linked) {
      for (DWORD k = 0; k < distinct; ++k) UnlinkBlock(order[k], &blocks[k]);
      linked = false;
    }

    DWORD result = WAIT_TIMEOUT;
    if (!waitAll) {
      for (DWORD i = 0; i < count; ++i) {
        if (IsSignalled(objects[i], state[slot[i]], tid)) {
          result =
              (Consume(objects[i], state[slot[i]], tid) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
          break;
        }
      }
    } else {
      bool all = true;
      for (DWORD k = 0; k < distinct && all; ++k) all = IsSignalled(order[k], state[k], tid);
      if (all) {
        DWORD abandoned = count;
        for (DWORD i = 0; i < count; ++i) {
          if (Consume(objects[i], state[slot[i]], tid) && abandoned == count) abandoned = i;
        }
        result = abandoned < count ? WAIT_ABANDONED_0 + abandoned : WAIT_OBJECT_0;
      }
    }
    if (result != WAIT_TIMEOUT || milliseconds == 0 ||
        (deadline >= 0 && MonotonicNs() >= deadline)) {
      for (DWORD k = 0; k < distinct; ++k) UnlockObject(order[k], state[k], false);
      return result;
    }

    for (DWORD k = 0; k < distinct; ++k) {
      blocks[k].waiter = &waiter;
      LinkBlock(order[k], &blocks[k]);
    }
    linked = true;
    // Read under the locks: a change made after they are released bumps seq and so ends the
    // futex wait at once.
    const uint32_t seq = waiter.seq.load(std::memory_order_relaxed);
    for (DWORD k = 0; k < distinct; ++k) UnlockObject(order[k], state[k], false);
    FutexWait(&waiter.seq, seq, deadline);
  }
}

}  // namespace

uint32_t LockObject(KernelObject* o) {
  uint32_t w = o->word.load(std::memory_order_relaxed);
  for (int spins = 0;;) {
    if ((w & kObjLock) == 0) {
      if (o->word.compare_exchange_weak(w, w | kObjLock, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
        return w & kObjState;
      }
      continue;
    }
    // Held briefly; spin a little, then sleep (a time-critical thread must not spin on a
    // holder it preempted).
    if (spins < 64) {
      ++spins;
      CpuRelax();
      w = o->word.load(std::memory_order_relaxed);
      continue;
    }
    if ((w & kObjLockWait) == 0) {
      if (!o->word.compare_exchange_weak(w, w | kObjLockWait, std::memory_order_relaxed,
                                         std::memory_order_relaxed)) {
        continue;
      }
      w |= kObjLockWait;
    }
    FutexWait(&o->word, w, -1);
    w = o->word.load(std::memory_order_relaxed);
  }
}

void UnlockObject(KernelObject* o, uint32_t state, bool wakeWaiters) {
  if (wakeWaiters) {
    // Under the lock, so that no waiter can unlink its block and leave while we touch it.
    for (WaitBlock* b = o->waiters; b != nullptr; b = b->next) {
      b->waiter->seq.fetch_add(1, std::memory_order_relaxed);
      FutexWakeAll(&b->waiter->seq);
    }
  }
  const uint32_t next = state | (o->waiters != nullptr ? kObjWaiters : 0);
  const uint32_t old = o->word.exchange(next, std::memory_order_release);
  // Once the new state is out the object may be closed by whoever saw it; its slot stays
  // mapped (arena), so this wake is at worst spurious.
  if ((old & kObjLockWait) != 0) FutexWakeAll(&o->word);
}

void AbandonOwnedMutexes() {
  while (MutexObject* m = tlsRecord.owned) {
    UnlinkOwned(m);
    m->owner.store(0, std::memory_order_relaxed);
    m->recursion = 0;
    const uint32_t state = LockObject(m);
    if ((state & kMutexClosed) != 0) {  // its handle is gone; we were the last to know it
      UnlockObject(m, 0, false);
      delete m;
      continue;
    }
    UnlockObject(m, (state & ~kMutexOwned) | kMutexAbandoned, true);
  }
}

void CloseSyncObject(KernelObject* o) {
  if (o->type == ObjectType::Mutex) {
    auto* m = static_cast<MutexObject*>(o);
    const uint32_t state = LockObject(m);
    if ((state & kMutexOwned) != 0) {
      if (m->owner.load(std::memory_order_relaxed) != CurrentThreadId()) {
        // The owner still links it; it frees the object when it releases it or ends.
        UnlockObject(m, state | kMutexClosed, false);
        return;
      }
      UnlinkOwned(m);
    }
    UnlockObject(m, state, false);
  }
  // Closing a handle another thread is waiting on is undefined on Windows too.
  delete o;
}

}  // namespace travix::platform

using namespace travix::platform;

namespace {

// Everything of WaitForSingleObject but the free-mutex case, kept out of line so that the
// common path needs no stack frame.
__attribute__((noinline)) DWORD WaitSingleSlow(KernelObject* o, DWORD milliseconds) {
  if (o == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  switch (o->type) {
    case ObjectType::Mutex: {
      auto* m = static_cast<MutexObject*>(o);
      const DWORD tid = CurrentThreadId();
      if (m->owner.load(std::memory_order_relaxed) == tid) {
        ++m->recursion;
        return WAIT_OBJECT_0;
      }
      break;
    }
    case ObjectType::Semaphore: {
      uint32_t w = o->word.load(std::memory_order_relaxed);
      while ((w & kObjLock) == 0 && (w & kObjState) != 0) {
        if (o->word.compare_exchange_weak(w, w - 1, std::memory_order_acquire,
                                          std::memory_order_relaxed)) {
          return WAIT_OBJECT_0;
        }
      }
      break;
    }
    case ObjectType::Event: {
      uint32_t w = o->word.load(std::memory_order_acquire);
      if (static_cast<EventObject*>(o)->manualReset) {
        if ((w & (kObjLock | kSignalled)) == kSignalled) return WAIT_OBJECT_0;
        break;
      }
      while ((w & (kObjLock | kSignalled)) == kSignalled) {
        if (o->word.compare_exchange_weak(w, w & ~kSignalled, std::memory_order_acquire,
                                          std::memory_order_relaxed)) {
          return WAIT_OBJECT_0;
        }
      }
      break;
    }
    case ObjectType::Thread:
      // Ended is final, so the lock bit does not matter here.
      if ((o->word.load(std::memory_order_acquire) & kSignalled) != 0) return WAIT_OBJECT_0;
      break;
    case ObjectType::File:
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
  }
  return WaitOn(&o, 1, false, milliseconds);
}

// The release of a mutex whose word had more than kMutexOwned: waiters to wake, a multi-wait
// looking at it, or a close that happened meanwhile. Ownership is already given up.
__attribute__((noinline)) BOOL ReleaseContended(MutexObject* m) {
  const uint32_t state = LockObject(m);
  if ((state & kMutexClosed) != 0) {
    UnlockObject(m, 0, false);
    delete m;
    return TRUE;
  }
  UnlockObject(m, state & ~kMutexOwned, true);
  return TRUE;
}

// The last release by the owner: the mutex becomes free, or passes to a waiter.
inline BOOL GiveUpOwnership(MutexObject* m) {
  UnlinkOwned(m);
  m->owner.store(0, std::memory_order_relaxed);
  uint32_t expected = kMutexOwned;
  if (m->word.compare_exchange_strong(expected, 0, std::memory_order_release,
                                      std::memory_order_relaxed)) {
    return TRUE;
  }
  return ReleaseContended(m);
}

__attribute__((noinline)) BOOL ReleaseMutexSlow(MutexObject* m) {
  if (m == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (m->owner.load(std::memory_order_relaxed) != CurrentThreadId()) return Fail(ERROR_NOT_OWNER);
  if (--m->recursion != 0) return TRUE;
  return GiveUpOwnership(m);
}

}  // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  if (name != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* m = MakeObject<MutexObject>();
  if (m != nullptr && initialOwner) {
    m->word.store(kMutexOwned, std::memory_order_relaxed);
    TakeOwnership(m, CurrentThreadId());
  }
  return m;
}

BOOL ReleaseMutex(HANDLE mutex) {
  auto* m = ObjectFromHandle<MutexObject>(mutex, ObjectType::Mutex);
  const DWORD tid = tlsRecord.id;
  if (m != nullptr && tid != 0 && m->owner.load(std::memory_order_relaxed) == tid &&
      m->recursion == 1) {
    m->recursion = 0;
    return GiveUpOwnership(m);
  }
  return ReleaseMutexSlow(m);
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name) {
  if (name != nullptr || maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The count has 29 bits; larger maxima (LONG_MAX as "no limit") are clamped.
  const uint32_t maximum = std::min(static_cast<uint32_t>(maximumCount), kSemaphoreMax);
  auto* s = MakeObject<SemaphoreObject>(maximum);
  if (s != nullptr) {
    s->word.store(std::min(static_cast<uint32_t>(initialCount), maximum),
                  std::memory_order_relaxed);
  }
  return s;
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount) {
  auto* s = ObjectFromHandle<SemaphoreObject>(semaphore, ObjectType::Semaphore);
  if (s == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (releaseCount <= 0) return Fail(ERROR_INVALID_PARAMETER);
  const auto n = static_cast<uint32_t>(releaseCount);
  uint32_t w = s->word.load(std::memory_order_relaxed);
  while ((w & (kObjLock | kObjWaiters)) == 0) {
    if (n > s->maximum - w) return Fail(ERROR_TOO_MANY_POSTS);
    if (s->word.compare_exchange_weak(w, w + n, std::memory_order_release,
                                      std::memory_order_relaxed)) {
      if (previousCount != nullptr) *previousCount = static_cast<LONG>(w);
      return TRUE;
    }
  }
  const uint32_t count = LockObject(s);
  if (n > s->maximum - count) {
    UnlockObject(s, count, false);
    return Fail(ERROR_TOO_MANY_POSTS);
  }
  UnlockObject(s, count + n, true);
  if (previousCount != nullptr) *previousCount = static_cast<LONG>(count);
  return TRUE;
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  if (name != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* e = MakeObject<EventObject>(manualReset != FALSE);
  if (e != nullptr && initialState) e->word.store(kSignalled, std::memory_order_relaxed);
  return e;
}

BOOL SetEvent(HANDLE event) {
  auto* e = ObjectFromHandle<EventObject>(event, ObjectType::Event);
  if (e == nullptr) return Fail(ERROR_INVALID_HANDLE);
  uint32_t w = e->word.load(std::memory_order_relaxed);
  while ((w & (kObjLock | kObjWaiters)) == 0) {
    if ((w & kSignalled) != 0) return TRUE;
    if (e->word.compare_exchange_weak(w, w | kSignalled, std::memory_order_release,
                                      std::memory_order_relaxed)) {
      return TRUE;
    }
  }
  UnlockObject(e, LockObject(e) | kSignalled, true);
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  auto* e = ObjectFromHandle<EventObject>(event, ObjectType::Event);
  if (e == nullptr) return Fail(ERROR_INVALID_HANDLE);
  uint32_t w = e->word.load(std::memory_order_relaxed);
  while ((w & kObjLock) == 0) {
    if ((w & kSignalled) == 0) return TRUE;
    if (e->word.compare_exchange_weak(w, w & ~kSignalled, std::memory_order_relaxed,
                                      std::memory_order_relaxed)) {
      return TRUE;
    }
  }
  UnlockObject(e, LockObject(e) & ~kSignalled, false);
  return TRUE;
}

// The mutex pair runs on every USB request: no frame, no call, one CAS each when uncontended.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  KernelObject* o = ObjectFromHandle(handle);
  const DWORD tid = tlsRecord.id;
  if (o != nullptr && o->type == ObjectType::Mutex && tid != 0) {
    auto* m = static_cast<MutexObject*>(o);
    uint32_t expected = 0;
    if (m->word.compare_exchange_strong(expected, kMutexOwned, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
      TakeOwnership(m, tid);
      return WAIT_OBJECT_0;
    }
  }
  return WaitSingleSlow(o, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  KernelObject* objects[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < count; ++i) {
    objects[i] = ObjectFromHandle(handles[i]);
    if (objects[i] == nullptr || objects[i]->type == ObjectType::File) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  }
  return WaitOn(objects, count, waitAll != FALSE, milliseconds);
}
