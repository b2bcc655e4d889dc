// Last error, thread ids, the object arena and CloseHandle.
#include <pthread.h>

#include <mutex>
#include <new>

#include "os/posix/kernel_object.h"

namespace travix::platform {

constinit thread_local ThreadRecord tlsRecord
    __attribute__((tls_model("initial-exec"))) = {0, 0, nullptr};

namespace {

// Freed slots are kept for reuse instead of going back to the heap (see KernelObject).
struct FreeSlot {
  uint32_t magicStays;  // overlays KernelObject::magic, which stays cleared while the slot is free
  FreeSlot* next;
};
std::mutex arenaLock;
FreeSlot* freeSlots = nullptr;

pthread_key_t exitKey;
pthread_once_t exitKeyOnce = PTHREAD_ONCE_INIT;
bool exitKeyMade = false;

void OnThreadExit(void*) { AbandonOwnedMutexes(); }
void CreateExitKey() { exitKeyMade = pthread_key_create(&exitKey, OnThreadExit) == 0; }
// If the library is unloaded, threads that outlive it must not call into unmapped code.
__attribute__((destructor)) void DeleteExitKey() {
  if (exitKeyMade) pthread_key_delete(exitKey);
}

std::atomic<DWORD> nextThreadId{1};

}  // namespace

void* KernelObject::operator new(size_t size) {
  static_assert(sizeof(FreeSlot) <= kObjectSlot);
  if (size > kObjectSlot) throw std::bad_alloc();
  {
    std::lock_guard lock(arenaLock);
    if (FreeSlot* slot = freeSlots) {
      freeSlots = slot->next;
      return slot;
    }
  }
  return ::operator new(kObjectSlot, std::align_val_t{kObjectAlign});  // never given back
}

void KernelObject::operator delete(void* p) {
  if (p == nullptr) return;
  auto* slot = static_cast<FreeSlot*>(p);
  std::lock_guard lock(arenaLock);
  slot->magicStays = 0;
  slot->next = freeSlots;
  freeSlots = slot;
}

DWORD NewThreadId() {
  DWORD id;
  do id = nextThreadId.fetch_add(1, std::memory_order_relaxed);
  while (id == 0);
  return id;
}

void BindCurrentThread(DWORD id) {
  tlsRecord.id = id;
  // Threads the library did not create end without telling us; the key's destructor is how
  // their owned mutexes get abandoned.
  pthread_once(&exitKeyOnce, CreateExitKey);
  pthread_setspecific(exitKey, &tlsRecord);
}

DWORD InitCurrentThread() {
  DWORD id = NewThreadId();
  BindCurrentThread(id);
  return id;
}

}  // namespace travix::platform

using namespace travix::platform;

DWORD GetLastError() { return tlsRecord.lastError; }
void SetLastError(DWORD error) { tlsRecord.lastError = error; }
DWORD GetCurrentThreadId() { return CurrentThreadId(); }

BOOL CloseHandle(HANDLE handle) {
  KernelObject* o = ObjectFromHandle(handle);
  uint32_t expected = kLiveMagic;
  // The exchange makes one of two racing closes lose.
  if (o == nullptr || !o->magic.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  switch (o->type) {
    case ObjectType::Mutex:
    case ObjectType::Semaphore:
    case ObjectType::Event:
      CloseSyncObject(o);
      break;
    case ObjectType::Thread:
      CloseThreadObject(o);
      break;
    case ObjectType::File:
      CloseFileObject(o);
      break;
  }
  return TRUE;
}
