// The CyUSB driver's control ioctl on a device waiting for firmware, carried by libusb: the
// firmware loader writes the boot loader's memory through it.
#pragma once

#include "usbhost/libusb/usb_handle.h"

namespace travix::libusb {

// IOCTL_CYUSB_CONTROL_TRANSFER with the header checked as strictly as the driver does (87
// otherwise); other codes give 1. *returned: header + data stage bytes.
DWORD CyUsbIoctl(TUsbHandle& file, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned);

}  // namespace travix::libusb
