#include "sim/cyusb_driver.h"

#include <algorithm>
#include <cstring>

#include "platform/usbhost/usbhost.h"
#include "sim/transfer.h"

namespace travix::sim {

namespace {

// Header layout, little-endian; every byte not named here is 0.
constexpr DWORD kHeaderSize = usbhost::CYUSB_HEADER_SIZE;
constexpr size_t kRequestType = 0, kRequest = 1, kValue = 2, kIndex = 4, kLength = 6;
constexpr size_t kTimeOut = 8;  // any value: its meaning is the driver's
constexpr size_t kEndpoint = 13;
constexpr size_t kDataOffset = 30, kDataLength = 34;

uint16_t Get16(const uint8_t* header, size_t at) { return static_cast<uint16_t>(header[at] | header[at + 1] << 8); }
uint32_t Get32(const uint8_t* header, size_t at) { return Get16(header, at) | uint32_t{Get16(header, at + 2)} << 16; }

bool ZeroExcept(const uint8_t* header, size_t from, size_t to, size_t allowed) {
  for (size_t i = from; i < to; ++i)
    if (i != allowed && header[i] != 0) return false;
  return true;
}

// The buffers hold the header and n data bytes; the header carries the low 16 bits of n, as
// the setup packet does.
bool ValidControlHeader(const uint8_t* header, const void* in, DWORD inSize, const void* out, DWORD outSize) {
  uint16_t length = Get16(header, kLength);
  return in && out && inSize >= kHeaderSize && ((inSize - kHeaderSize) & 0xFFFF) == length && outSize == inSize &&
         ZeroExcept(header, kTimeOut + 4, kDataOffset, kEndpoint) && header[kEndpoint] == 0 &&
         Get32(header, kDataOffset) == kHeaderSize && Get32(header, kDataLength) == length;
}

uint32_t ControlTransfer(TSimDevice& device, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
  // A copy: the caller may pass one buffer as input and output, and the device writes into it.
  uint8_t header[kHeaderSize] = {};
  if (in) std::memcpy(header, in, std::min(inSize, kHeaderSize));
  TTransfer transfer;
  transfer.CyHeader = header;
  transfer.Setup = {header[kRequestType], header[kRequest], Get16(header, kValue), Get16(header, kIndex),
                    Get16(header, kLength)};
  bool bIn = (header[kRequestType] & 0x80) != 0;
  if (ValidControlHeader(header, in, inSize, out, outSize)) {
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
  if (in && inSize == kHeaderSize && ZeroExcept(header, 0, kHeaderSize, kEndpoint) &&
      device.HasBulkEndpoint(transfer.PipeId) && (out || outSize == 0)) {
    transfer.Data = static_cast<uint8_t*>(out);
    transfer.Length = outSize;
  } else {
    transfer.Rejected = ERROR_INVALID_PARAMETER;
  }
  uint32_t moved = 0;
  uint32_t result = RunTransfer(device, transfer, &moved);
  if (result == 0 || result == ERROR_OPERATION_ABORTED) *returned = moved;
  return result;
}

uint32_t AbortPipe(TSimDevice& device, const void* in, DWORD inSize) {
  if (!in || inSize != 1) return ERROR_INVALID_PARAMETER;
  return AbortBulkPipe(device, *static_cast<const uint8_t*>(in));
}

}  // namespace

uint32_t CyUsbIoctl(TSimDevice& device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                    DWORD* returned, const std::atomic<bool>* cancelled) {
  *returned = 0;
  switch (code) {
    case usbhost::IOCTL_CYUSB_CONTROL_TRANSFER: return ControlTransfer(device, in, inSize, out, outSize, returned);
    case usbhost::IOCTL_CYUSB_DATA_TRANSFER: return DataTransfer(device, in, inSize, out, outSize, returned, cancelled);
    case usbhost::IOCTL_CYUSB_ABORT_PIPE: return AbortPipe(device, in, inSize);
    default: return ERROR_INVALID_FUNCTION;
  }
}

}  // namespace travix::sim
