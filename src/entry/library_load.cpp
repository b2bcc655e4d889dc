#include "entry/library_load.h"

#include <mutex>
#include <utility>

#include "core/capabilities.h"
#include "core/device_table.h"
#include "core/enumeration.h"
#include "core/winusb_binding.h"
#include "sim/registry.h"
#include "os/thread/mutex.h"
#include "os/thread/thread.h"
#include "os/thread/thread_exit.h"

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
  constinit static TMutex loading;
  std::lock_guard lock(loading);
  if (gLibraryLoaded.load(std::memory_order_relaxed)) return;
  LibraryLoad();
  gLibraryLoaded.store(true, std::memory_order_release);
}

namespace {

// What the slots still hold goes with the module: workers (ended: see StopWaitingAtUnload), a
// DAC stream's queue, the device handles of devices left open.
void ReleaseSlots() {
  TThread::StopWaitingAtUnload();
  for (TDeviceData& slot : DeviceTable) {
    FreeStreamState(slot);
    slot.WorkerThread.Free();
    slot.CtrMonitorThread.Free();
    for (HANDLE* handle : {&slot.hDACDataMutex, &slot.hDACDataSem})
      if (*handle) CloseHandle(std::exchange(*handle, nullptr));
    if (slot.bGotHandle) CloseSlotHandles(slot);
  }
}

}  // namespace

void LibraryUnload() {
  ReleaseSlots();
  RunAllThreadExits();
  sim::FreeRegistry();
  CloseSlotMutexes();
}

}  // namespace travix

#if defined(_WIN32)
namespace __gnu_cxx {
void __freeres();  // libstdc++'s own, for leak checkers: frees its emergency exception pool
}

// Runs under the loader lock, so it only frees memory and closes handles and waits for no thread:
// the load work waits for the first export call (EnsureLibraryLoaded), and workers hold a
// reference on the module, so none runs the library's code by now. At process exit (reserved
// set) nothing is released: the process goes.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    travix::LibraryUnload();
    // The C++ runtime allocates a pool for exceptions thrown when memory runs out (about 73 KB)
    // as the DLL loads, and nothing frees it: every load and unload would leave one behind.
    __gnu_cxx::__freeres();
  }
  return TRUE;
}
#endif
