// The CyUSB driver's side of a simulated device: DeviceIoControl with the 38-byte transfer
// header, checked strictly, then handed to the device like any transfer.
#pragma once

#include "sim/sim_device.h"

namespace travix::sim {

uint32_t CyUsbIoctl(TSimDevice& device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                    DWORD* returned);

}  // namespace travix::sim
