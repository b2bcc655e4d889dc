// The guards of function-local statics, for the Windows builds.
//
// The compiler brackets the first initialisation of a function-local static with
// __cxa_guard_acquire and __cxa_guard_release. libstdc++'s versions take a winpthreads mutex
// through pthread_once, which gives every thread that meets a static first a winpthreads record
// of its own: an event and a duplicate of its thread handle. A record of a thread that outlives
// the DLL is never freed, so an application that loads and unloads the library would lose two
// handles a cycle. These versions wait on one SRW lock and condition variable, which need no
// handles and no runtime record. A static whose initialisation throws is retried by the next
// thread, as the language asks; one thread meeting its own static again while initialising it
// is undefined behaviour and waits for ever here.
#include <atomic>
#include <cstdint>

#include "os/win32.h"

namespace {

// The guard is 64 bits; the compiler's inline check reads its first byte as "initialised".
// The second byte marks an initialisation in progress.
struct TGuardBytes {
  std::atomic<uint8_t> Done;
  std::atomic<uint8_t> Busy;
};
static_assert(sizeof(TGuardBytes) == 2);

constinit SRWLOCK gLock = SRWLOCK_INIT;
constinit CONDITION_VARIABLE gChanged = CONDITION_VARIABLE_INIT;

TGuardBytes& Bytes(int64_t* guard) { return *reinterpret_cast<TGuardBytes*>(guard); }

void Finish(int64_t* guard, uint8_t done) {
  AcquireSRWLockExclusive(&gLock);
  Bytes(guard).Done.store(done, std::memory_order_release);
  Bytes(guard).Busy.store(0, std::memory_order_relaxed);
  ReleaseSRWLockExclusive(&gLock);
  WakeAllConditionVariable(&gChanged);
}

}  // namespace

extern "C" {

// 1: the caller initialises the static and then releases (or aborts); 0: it is initialised.
int __cxa_guard_acquire(int64_t* guard) {
  TGuardBytes& bytes = Bytes(guard);
  if (bytes.Done.load(std::memory_order_acquire)) return 0;
  AcquireSRWLockExclusive(&gLock);
  while (!bytes.Done.load(std::memory_order_relaxed) && bytes.Busy.load(std::memory_order_relaxed))
    SleepConditionVariableSRW(&gChanged, &gLock, INFINITE, 0);
  const bool done = bytes.Done.load(std::memory_order_relaxed);
  if (!done) bytes.Busy.store(1, std::memory_order_relaxed);
  ReleaseSRWLockExclusive(&gLock);
  return done ? 0 : 1;
}

void __cxa_guard_release(int64_t* guard) { Finish(guard, 1); }

void __cxa_guard_abort(int64_t* guard) { Finish(guard, 0); }

}  // extern "C"
