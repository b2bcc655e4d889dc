// The CyUSB driver's side of a simulated device: DeviceIoControl with the 38-byte transfer
// header, checked strictly, then handed to the device like any transfer.
#pragma once

#include <atomic>

#include "sim/sim_device.h"

namespace travix::sim {

// `cancelled`: the file handle's close flag, which ends a waiting bulk read.
uint32_t CyUsbIoctl(TSimDevice& device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                    DWORD* returned, const std::atomic<bool>* cancelled = nullptr);

}  // namespace travix::sim
