// The Windows share-mode rule for the file opens of one device, kept by each provider beside
// its device (and changed under that device's lock): share mode 0 asks for the device alone,
// so it fails beside any other open, and any open fails beside it.
#pragma once

#include <cstdint>

#include "os/win32.h"

namespace travix::usbhost {

class TShareMode {
 public:
  // Takes one open: 0, or 32 (ERROR_SHARING_VIOLATION) and nothing taken. *exclusive says
  // whether the open holds the device alone; Close takes it back.
  DWORD Open(DWORD shareMode, bool* exclusive) {
    const bool bAlone = shareMode == 0;
    if (bExclusiveOpen || (bAlone && FileOpens > 0)) return ERROR_SHARING_VIOLATION;
    ++FileOpens;
    bExclusiveOpen = bAlone;
    *exclusive = bAlone;
    return 0;
  }
  void Close(bool exclusive) {
    --FileOpens;
    if (exclusive) bExclusiveOpen = false;
  }

 private:
  uint32_t FileOpens = 0;
  bool bExclusiveOpen = false;
};

}  // namespace travix::usbhost
