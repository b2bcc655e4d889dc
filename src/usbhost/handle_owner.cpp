#include "usbhost/handle_table.h"
#include "usbhost/provider.h"
#include "usbhost/usbhost.h"

namespace travix::usbhost {

bool IsSimulatedDevice(HANDLE device) {
  for (THandleKind kind : {THandleKind::hkFile, THandleKind::hkInterface}) {
    THandleUse use(device, kind);
    // The simulated devices' provider is the first of the list (as the recorder wraps it).
    size_t count = 0;
    if (use) return use.Provider() == Providers(&count)[0];
  }
  return false;
}

}  // namespace travix::usbhost
