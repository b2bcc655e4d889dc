#include "core/library_load.h"

#include <mutex>

#include "core/device_table.h"
#include "core/enumeration.h"
#include "core/winusb_binding.h"
#include "thread/thread_exit.h"

namespace travix {

std::atomic<bool> gLibraryLoaded{false};

void LibraryLoad() {
  BindWinUsb();
  CreateSlotMutexes();
  EnumerateDevices();  // nothing it meets is reported; capabilities are read on first use
}

void LibraryLoadOnce() {
  // A thread that comes while another loads waits for it; a load that throws is tried again by
  // the next call.
  static std::mutex loading;
  std::lock_guard lock(loading);
  if (gLibraryLoaded.load(std::memory_order_relaxed)) return;
  LibraryLoad();
  gLibraryLoaded.store(true, std::memory_order_release);
}

void LibraryUnload() {
  RunAllThreadExits();
  CloseSlotMutexes();
}

}  // namespace travix

#if defined(_WIN32)
// Runs under the loader lock, so it only frees memory and closes handles: the load work waits
// for the first export call (EnsureLibraryLoaded). Workers hold a reference on the module, so a
// FreeLibrary cannot unload it while one runs. Device handles stay open at unload: callers close
// their devices first. At process exit (reserved set) nothing is released: the process goes.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) travix::LibraryUnload();
  return TRUE;
}
#endif
