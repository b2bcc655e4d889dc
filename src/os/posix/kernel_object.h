// Internals shared by the POSIX kernel-object files: the object header every HANDLE points at,
// the per-thread record, the state word with its internal lock, and the futex helpers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "os/posix/win32_posix.h"

namespace travix::platform {

enum class ObjectType : uint32_t { Mutex = 1, Semaphore, Event, Thread, File };

// Every live object carries this; CloseHandle clears it first, so a second close (or any use of a
// closed handle) is refused with ERROR_INVALID_HANDLE for as long as the slot is not reused.
constexpr uint32_t kLiveMagic = 0x58565254u;  // "TRVX"

// State word of waitable objects. The three high bits are control bits; the low bits are the
// object's own state (mutex flags, semaphore count, event/thread signalled bit).
// Fast paths change the word with one CAS that expects kObjLock clear; anything that must look at
// several objects at once, or at the waiter list, takes kObjLock (LockObject) instead.
constexpr uint32_t kObjLock = 1u << 31;      // held: only the holder changes state and waiters
constexpr uint32_t kObjLockWait = 1u << 30;  // someone sleeps until kObjLock is released
constexpr uint32_t kObjWaiters = 1u << 29;   // wait blocks are linked: changes must wake them
constexpr uint32_t kObjControl = kObjLock | kObjLockWait | kObjWaiters;
constexpr uint32_t kObjState = ~kObjControl;

constexpr uint32_t kMutexOwned = 1u;
constexpr uint32_t kMutexAbandoned = 2u;  // the owner ended holding it; the next acquirer is told
constexpr uint32_t kMutexClosed = 4u;     // handle closed while another thread owned it
constexpr uint32_t kSemaphoreMax = kObjState;  // the count lives in the low 29 bits
constexpr uint32_t kSignalled = 1u;            // events and threads

struct Waiter;
struct WaitBlock {
  WaitBlock* next;
  WaitBlock* prev;
  Waiter* waiter;
};

struct KernelObject {
  std::atomic<uint32_t> magic;
  const ObjectType type;
  std::atomic<uint32_t> word{0};
  WaitBlock* waiters = nullptr;  // guarded by kObjLock

  explicit KernelObject(ObjectType t) : magic(kLiveMagic), type(t) {}
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;

  // Objects live in recycled fixed-size slots that never go back to the heap, so reading the
  // magic of a closed handle is defined (and stays quiet under AddressSanitizer).
  static void* operator new(size_t size);
  static void operator delete(void* p);
};

// Slot size and alignment of the object arena; every object type must fit.
constexpr size_t kObjectSlot = 128;
constexpr size_t kObjectAlign = 16;

struct MutexObject : KernelObject {
  MutexObject() : KernelObject(ObjectType::Mutex) {}
  std::atomic<DWORD> owner{0};     // written by the owner only; 0 when free
  uint32_t recursion = 0;          // touched by the owner only
  MutexObject* ownNext = nullptr;  // the owner thread's list of owned mutexes
  MutexObject* ownPrev = nullptr;
};

struct SemaphoreObject : KernelObject {
  SemaphoreObject(uint32_t max) : KernelObject(ObjectType::Semaphore), maximum(max) {}
  const uint32_t maximum;
};

struct EventObject : KernelObject {
  EventObject(bool manual) : KernelObject(ObjectType::Event), manualReset(manual) {}
  const bool manualReset;
};

static_assert(sizeof(MutexObject) <= kObjectSlot && sizeof(SemaphoreObject) <= kObjectSlot &&
              sizeof(EventObject) <= kObjectSlot);

// Per-thread data. Plain and constant-initialised, and initial-exec, so that access is a single
// TLS load on the mutex path; its few bytes come out of glibc's static TLS reserve when the
// library is loaded with dlopen.
struct ThreadRecord {
  DWORD lastError;
  DWORD id;            // 0 until the thread first needs it
  MutexObject* owned;  // head of the owned-mutex list (for abandonment)
};
extern constinit thread_local ThreadRecord tlsRecord __attribute__((tls_model("initial-exec")));

DWORD InitCurrentThread();         // gives the calling thread its id; registers the exit hook
void BindCurrentThread(DWORD id);  // same, with an id chosen by CreateThread
DWORD NewThreadId();
inline DWORD CurrentThreadId() {
  DWORD id = tlsRecord.id;
  if (__builtin_expect(id == 0, 0)) id = InitCurrentThread();
  return id;
}

// Gives up every mutex the calling thread still owns, marking them abandoned.
void AbandonOwnedMutexes();

inline KernelObject* ObjectFromHandle(HANDLE h) {
  // Objects are 16-byte aligned: this also turns away INVALID_HANDLE_VALUE and most small
  // integers that are some other layer's handle values.
  if (h == nullptr || (reinterpret_cast<uintptr_t>(h) & (kObjectAlign - 1)) != 0) return nullptr;
  auto* o = static_cast<KernelObject*>(h);
  return o->magic.load(std::memory_order_relaxed) == kLiveMagic ? o : nullptr;
}
template <class T>
T* ObjectFromHandle(HANDLE h, ObjectType type) {
  KernelObject* o = ObjectFromHandle(h);
  return o != nullptr && o->type == type ? static_cast<T*>(o) : nullptr;
}

// Takes the internal lock; returns the state bits (kObjState part).
uint32_t LockObject(KernelObject* o);
// Stores the new state and releases the lock; with wakeWaiters, every registered waiter
// re-examines its wait.
void UnlockObject(KernelObject* o, uint32_t state, bool wakeWaiters);

// Per-type close, called by CloseHandle after the magic was cleared.
void CloseSyncObject(KernelObject* o);
void CloseThreadObject(KernelObject* o);
void CloseFileObject(KernelObject* o);

// Sleeps while *word == expected, until woken or until the CLOCK_MONOTONIC deadline in ns
// (negative: none). May return spuriously.
void FutexWait(std::atomic<uint32_t>* word, uint32_t expected, int64_t deadlineNs);
void FutexWakeAll(std::atomic<uint32_t>* word);

int64_t MonotonicNs();

// Sets the thread's last error and returns FALSE: the failure form of the BOOL calls.
inline BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace travix::platform
