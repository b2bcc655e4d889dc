// For benchmarks: a simulated device's side of a WinUSB control transfer without the usb host.
#pragma once

#include <cstdint>

#include "usbhost/usbhost.h"

namespace travix::sim {

// Runs exactly what WinUsb_ControlTransfer runs inside simulated device simId (dispatch,
// faults, logging), skipping the host and its handle lookup. Returns 0, the Win32 code the
// transfer failed with, or usbhost::kFailedWithoutCode; 2 when no device has this id.
uint32_t DirectControl(uint32_t simId, const usbhost::WINUSB_SETUP_PACKET& setup, uint8_t* data, uint32_t length,
                       uint32_t* transferred);

}  // namespace travix::sim
