#include "core/library_load.h"

#include "core/device_table.h"
#include "core/enumeration.h"
#include "core/winusb_binding.h"

namespace travix {

void LibraryLoad() {
  BindWinUsb();
  CreateSlotMutexes();
  EnumerateDevices();  // nothing it meets is reported; capabilities are read on first use
}

}  // namespace travix

#if defined(_WIN32)
// At unload only the records' strings and arrays are released (by their destructors): handles
// stay open and workers run on; callers end their streams and close devices first.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) travix::LibraryLoad();
  return TRUE;
}
#endif
