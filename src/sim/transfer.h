// A transfer as a driver hands it to a simulated device, and the one path every transfer
// takes inside the device: unplug state, the driver's own checks, injected faults, the
// request handlers, the request log, the unplug countdown.
#pragma once

#include <atomic>
#include <cstdint>

#include "usbhost/usbhost.h"
#include "sim/sim_device.h"

namespace travix::sim {

enum TTransferKind : uint32_t { tkControl = 0, tkBulk = 1 };

struct TTransfer {
  TTransferKind Kind = tkControl;
  usbhost::WINUSB_SETUP_PACKET Setup{};  // control
  uint8_t PipeId = 0;                    // bulk
  // Control: the data stage of Setup.Length bytes. Bulk: the caller's buffer.
  uint8_t* Data = nullptr;
  uint32_t Length = 0;
  const uint8_t* CyHeader = nullptr;  // the 38 header bytes when it came through the CyUSB driver
  uint32_t Rejected = 0;              // the driver refused the transfer with this code
  const std::atomic<bool>* pCancelled = nullptr;  // set when the handle it came through closes
};

// The driver's abort of a bulk pipe (WinUsb_AbortPipe, the CyUSB abort ioctl): 0, 87 for no
// such pipe, 1167 once the device is gone. Not a transfer: nothing is logged or counted.
uint32_t AbortBulkPipe(TSimDevice& device, uint8_t pipeId);

// Returns 0, a Win32 code or usbhost::kFailedWithoutCode; *transferred: bytes of the data
// stage moved (0 on failure, but for a cancelled read's 995).
uint32_t RunTransfer(TSimDevice& device, const TTransfer& transfer, uint32_t* transferred);

// A WinUSB control transfer: setup packet and the caller's buffer of `length` bytes.
uint32_t WinUsbControl(TSimDevice& device, const usbhost::WINUSB_SETUP_PACKET& setup, uint8_t* buffer,
                       uint32_t length, uint32_t* transferred);

}  // namespace travix::sim
