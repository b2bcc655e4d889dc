#include "thread/thread_exit.h"

#include <mutex>
#include <new>

#include "platform/win32.h"

namespace travix {

namespace {

struct TExit {
  TThreadExitFn Fn;
  void* Data;
  TExit* Next;
};

// One thread's registrations; every thread's list hangs in one chain, so an unload reaches
// threads that are still running.
struct TThreadExits {
  TExit* First = nullptr;
  TThreadExits* Prev = nullptr;
  TThreadExits* Next = nullptr;
};

std::mutex& ChainMutex() {
  static std::mutex chainMutex;
  return chainMutex;
}
TThreadExits* gChain = nullptr;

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
// A TLS slot rather than a thread_local: the detach notification must still read it after the
// C++ runtime has let go of the thread's thread_local storage.
DWORD Slot() {
  static const DWORD slot = TlsAlloc();
  return slot;
}
TThreadExits* Current() { return Slot() == TLS_OUT_OF_INDEXES ? nullptr : static_cast<TThreadExits*>(TlsGetValue(Slot())); }
bool SetCurrent(TThreadExits* list) { return Slot() != TLS_OUT_OF_INDEXES && TlsSetValue(Slot(), list); }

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
constinit thread_local TThreadExits* tCurrent = nullptr;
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
#endif

}  // namespace

void AtThreadExit(TThreadExitFn fn, void* data) {
  auto* exit = new TExit{fn, data, nullptr};
  std::lock_guard lock(ChainMutex());
  TThreadExits* list = Current();
  if (!list) {
    list = new (std::nothrow) TThreadExits;
    if (!list || !SetCurrent(list)) {
      delete list;
      delete exit;
      throw std::bad_alloc();
    }
    list->Next = gChain;
    if (gChain) gChain->Prev = list;
    gChain = list;
  }
  exit->Next = list->First;
  list->First = exit;
}

void RunThreadExits() {
  // Most threads that end never called the library: they leave without taking the lock.
  if (!Current()) return;
  TThreadExits* list;
  {
    std::lock_guard lock(ChainMutex());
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
    std::lock_guard lock(ChainMutex());
    chain = gChain;
    gChain = nullptr;
  }
  while (chain) {
    TThreadExits* next = chain->Next;
    RunList(chain);
    chain = next;
  }
#if defined(_WIN32)
  if (Slot() != TLS_OUT_OF_INDEXES) TlsFree(Slot());
#endif
}

}  // namespace travix
