/*
 * Turns the CyUSB ioctl codes into work on a simulated device. Control and bulk transfers copy the
 * caller's header, check it and describe the request in a TTransfer for RunTransfer. One that
 * fails the checks still goes there, marked Rejected, while an abort goes straight to
 * AbortBulkPipe. No state is kept between calls.
 */
#include "sim/cyusb_driver.h"

#include <algorithm>
#include <cstring>

#include "usbhost/usbhost.h"
#include "sim/transfer.h"

namespace travix::sim {

namespace {

// The header's layout is usbhost/cyusb_header.h's, the library's own.
constexpr DWORD kHeaderSize = CYUSB_HEADER_SIZE;
constexpr size_t kEndpoint = 13;

uint32_t ControlTransfer(TSimDevice& device, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
  // A copy: the caller may pass one buffer as input and output, and the device writes into it.
  uint8_t header[kHeaderSize] = {};
  // A short input leaves the rest of the header zero, so the fields can be read before the sizes
  // are checked.
  if (in) std::memcpy(header, in, std::min(inSize, kHeaderSize));
  TTransfer transfer;
  transfer.CyHeader = header;
  TCyControlSetup setup = CyControlSetupOf(header);  // logged as asked, even when refused
  transfer.Setup = {setup.RequestType, setup.Request, setup.Value, setup.Index, setup.Length};
  bool bIn = (setup.RequestType & 0x80) != 0;
  if (in && out && ParseCyControlHeader(header, inSize, outSize, setup)) {
    // The data stage follows the header in the same buffer. IN data therefore already lies in
    // place in `out`, and copying back more than the header would overwrite it.
    transfer.Data = static_cast<uint8_t*>(bIn ? out : in) + kHeaderSize;
    transfer.Length = transfer.Setup.Length;
  } else {
    transfer.Rejected = ERROR_INVALID_PARAMETER;
  }
  uint32_t moved = 0;
  uint32_t result = RunTransfer(device, transfer, &moved);
  if (result != 0) return result;
  // The driver hands back the whole buffer: header, then the data stage.
  if (out != in) std::memmove(out, in, bIn ? kHeaderSize : inSize);
  *returned = kHeaderSize + moved;
  return 0;
}

uint32_t DataTransfer(TSimDevice& device, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                      const std::atomic<bool>* cancelled) {
  uint8_t header[kHeaderSize] = {};
  if (in) std::memcpy(header, in, std::min(inSize, kHeaderSize));
  TTransfer transfer;
  transfer.Kind = tkBulk;
  transfer.CyHeader = header;
  transfer.pCancelled = cancelled;
  transfer.PipeId = header[kEndpoint];
  // Here the input is the header alone; the payload of either direction uses the output buffer,
  // which may be null only when its size is 0.
  if (in && inSize == kHeaderSize && IsCyDataHeader(header) &&
      device.HasBulkEndpoint(transfer.PipeId) && (out || outSize == 0)) {
    transfer.Data = static_cast<uint8_t*>(out);
    transfer.Length = outSize;
  } else {
    transfer.Rejected = ERROR_INVALID_PARAMETER;
  }
  uint32_t moved = 0;
  uint32_t result = RunTransfer(device, transfer, &moved);
  // An aborted transfer still reports the bytes it moved; other failures leave the 0 set by
  // CyUsbIoctl.
  if (result == 0 || result == ERROR_OPERATION_ABORTED) *returned = moved;
  return result;
}

uint32_t AbortPipe(TSimDevice& device, const void* in, DWORD inSize) {
  // The input is exactly one byte, the pipe to abort.
  if (!in || inSize != 1) return ERROR_INVALID_PARAMETER;
  return AbortBulkPipe(device, *static_cast<const uint8_t*>(in));
}

}  // namespace

uint32_t CyUsbIoctl(TSimDevice& device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                    DWORD* returned, const std::atomic<bool>* cancelled) {
  *returned = 0;
  switch (code) {
    case IOCTL_CYUSB_CONTROL_TRANSFER: return ControlTransfer(device, in, inSize, out, outSize, returned);
    case IOCTL_CYUSB_DATA_TRANSFER: return DataTransfer(device, in, inSize, out, outSize, returned, cancelled);
    case IOCTL_CYUSB_ABORT_PIPE: return AbortPipe(device, in, inSize);
    default: return ERROR_INVALID_FUNCTION;
  }
}

}  // namespace travix::sim
