#include "usbhost/handle_table.h"
#include "usbhost/usbhost.h"

namespace travix::usbhost {

bool IsSimulatedDevice(HANDLE device) {
  for (THandleKind kind : {THandleKind::hkFile, THandleKind::hkInterface}) {
    THandleUse use(device, kind);
    if (use) return use.Provider() == SimProvider();
  }
  return false;
}

}  // namespace travix::usbhost
