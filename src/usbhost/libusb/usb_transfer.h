// Synchronous transfers as the provider contract wants them, made of libusb's asynchronous
// ones so that a close of the handle or an unplug ends a transfer that waits on a silent pipe.
#pragma once

#include "usbhost/libusb/usb_handle.h"
#include "usbhost/usbhost.h"

namespace travix::libusb {

// Control transfers time out after 5 s, as WinUSB's do by default.
DWORD ControlSync(TUsbHandle& handle, const usbhost::WINUSB_SETUP_PACKET& setup, UCHAR* buffer, ULONG length,
                  ULONG* transferred);
// Bulk transfers wait without limit, as WinUSB's pipes do by default. A large read keeps
// several transfers in flight; it ends at the first short one with every byte received, in
// order.
DWORD BulkSync(TUsbHandle& handle, UCHAR endpoint, UCHAR* buffer, ULONG length, ULONG* transferred);

}  // namespace travix::libusb
