#include "os/thread/thread_exit.h"

#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

#include "os/win32.h"
#include "os/thread/mutex.h"

namespace travix {

namespace {

struct TExit {
  TThreadExitFn Fn;
  void* Data;
  TExit* Next;
};

// One thread's registrations and values; every thread's record hangs in one chain, so an unload
// reaches threads that are still running.
struct TThreadExits {
  TExit* First = nullptr;
  void* Values[TThreadKey::kMax] = {};
  TThreadExits* Prev = nullptr;
  TThreadExits* Next = nullptr;
};

constinit TMutex gChainMutex;
TThreadExits* gChain = nullptr;
constinit std::atomic<unsigned> gKeysAssigned{0};

void Unlink(TThreadExits* list) {
  if (list->Prev) list->Prev->Next = list->Next;
  else gChain = list->Next;
  if (list->Next) list->Next->Prev = list->Prev;
}

void RunList(TThreadExits* list) {
  for (TExit* exit = list->First; exit;) {
    TExit* next = exit->Next;
    exit->Fn(exit->Data);
    delete exit;
    exit = next;
  }
  delete list;
}

#if defined(_WIN32)
// A system TLS slot: the detach notification must still read it after the C++ runtime has let
// go of the thread, and it costs no runtime record per thread. Made by the first registration,
// freed at unload.
constinit std::atomic<DWORD> gSlot{TLS_OUT_OF_INDEXES};

TThreadExits* Current() {
  const DWORD slot = gSlot.load(std::memory_order_acquire);
  return slot == TLS_OUT_OF_INDEXES ? nullptr : static_cast<TThreadExits*>(TlsGetValue(slot));
}
// Under gChainMutex.
bool SetCurrent(TThreadExits* list) {
  if (gSlot.load(std::memory_order_relaxed) == TLS_OUT_OF_INDEXES) gSlot.store(TlsAlloc(), std::memory_order_release);
  const DWORD slot = gSlot.load(std::memory_order_relaxed);
  return slot != TLS_OUT_OF_INDEXES && TlsSetValue(slot, list);
}
void FreeSlot() {
  const DWORD slot = gSlot.exchange(TLS_OUT_OF_INDEXES);
  if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
}

// A TLS callback sees every thread end, in the DLL and in a program linked with the static
// library alike (DllMain only in the former).
void NTAPI ThreadDetach(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_THREAD_DETACH) RunThreadExits();
}
extern "C" {
// The .CRT$XL? entries between the runtime's first and last one form the image's TLS callback list.
extern const PIMAGE_TLS_CALLBACK travixThreadDetach;
[[gnu::section(".CRT$XLT"), gnu::used]] const PIMAGE_TLS_CALLBACK travixThreadDetach = ThreadDetach;
}
#else
// Initial-exec: read on every request, it must not cost a call into the dynamic linker.
constinit thread_local TThreadExits* tCurrent __attribute__((tls_model("initial-exec"))) = nullptr;
TThreadExits* Current() { return tCurrent; }
bool SetCurrent(TThreadExits* list) {
  // The first registration of a thread arms the guard that runs them as it ends.
  struct TGuard {
    ~TGuard() { RunThreadExits(); }
  };
  if (list) {
    thread_local TGuard guard;
    (void)guard;
  }
  tCurrent = list;
  return true;
}
void FreeSlot() {}
#endif

// The calling thread's record, made if it has none; under gChainMutex.
TThreadExits& CurrentOrNew() {
  if (TThreadExits* list = Current()) return *list;
  auto* list = new TThreadExits;
  if (!SetCurrent(list)) {
    delete list;
    throw std::bad_alloc();
  }
  list->Next = gChain;
  if (gChain) gChain->Prev = list;
  gChain = list;
  return *list;
}

// Adds fn(data) to the calling thread's registrations; under gChainMutex. Returns the record.
TThreadExits& Register(TThreadExitFn fn, void* data) {
  auto exit = std::make_unique<TExit>(TExit{fn, data, nullptr});
  TThreadExits& list = CurrentOrNew();
  exit->Next = list.First;
  list.First = exit.release();
  return list;
}

}  // namespace

unsigned TThreadKey::Assign() {
  const unsigned mine = gKeysAssigned.fetch_add(1) + 1;
  if (mine > kMax) throw std::length_error("TThreadKey: more per-thread values than kMax");
  unsigned expected = 0;
  // Two threads may assign at once: the first wins, the loser's index stays unused.
  if (!index_.compare_exchange_strong(expected, mine, std::memory_order_acq_rel)) return expected - 1;
  return mine - 1;
}

void AtThreadExit(TThreadExitFn fn, void* data) {
  std::lock_guard lock(gChainMutex);
  Register(fn, data);
}

void* ThreadValue(TThreadKey& key) {
  const unsigned index = key.Index();
  TThreadExits* list = Current();
  return list ? list->Values[index] : nullptr;
}

void SetThreadValue(TThreadKey& key, void* value, TThreadExitFn release) {
  const unsigned index = key.Index();
  std::lock_guard lock(gChainMutex);
  Register(release, value).Values[index] = value;
}

void RunThreadExits() {
  // Most threads that end never called the library: they leave without taking the lock.
  if (!Current()) return;
  TThreadExits* list;
  {
    std::lock_guard lock(gChainMutex);
    list = Current();
    if (!list) return;
    Unlink(list);
    SetCurrent(nullptr);
  }
  RunList(list);
}

void RunAllThreadExits() {
  TThreadExits* chain;
  {
    std::lock_guard lock(gChainMutex);
    chain = gChain;
    gChain = nullptr;
  }
  while (chain) {
    TThreadExits* next = chain->Next;
    RunList(chain);
    chain = next;
  }
  FreeSlot();
}

}  // namespace travix
