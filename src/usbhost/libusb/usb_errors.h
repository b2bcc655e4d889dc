// libusb's results as the Win32 codes the Windows drivers give for the same failure, so the
// transport's handling (1167 → removed slot, ...) works unchanged on Linux.
#pragma once

#include <libusb.h>

#include "os/win32.h"

namespace travix::libusb {

// A libusb_error (negative) or 0. Codes the table does not name give 31.
DWORD Win32FromLibusb(int error);
// A completed transfer's status; `bDeviceGone` turns a cancel caused by an unplug into 1167.
DWORD Win32FromTransferStatus(libusb_transfer_status status, bool bDeviceGone);

}  // namespace travix::libusb
