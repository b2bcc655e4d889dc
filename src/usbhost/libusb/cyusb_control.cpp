/*
 * Carries the control ioctl over libusb. The caller's header is parsed into a setup packet,
 * ControlSync moves the data stage behind it, and the reply goes back in the same layout.
 */
#include "usbhost/libusb/cyusb_control.h"

#include <cstring>
#include <vector>

#include "usbhost/cyusb_header.h"
#include "usbhost/libusb/usb_transfer.h"

namespace travix::libusb {

namespace {

DWORD ControlIoctl(TUsbHandle& file, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
  if (!in || !out) return ERROR_INVALID_PARAMETER;
  TCyControlSetup setup{};
  // Passing this means outSize equals inSize and at least setup.Length bytes follow the header,
  // which keeps the transfer and the copy below within their buffers.
  if (!ParseCyControlHeader(static_cast<const uint8_t*>(in), inSize, outSize, setup)) return ERROR_INVALID_PARAMETER;
  // A copy: the caller may pass one buffer both ways.
  std::vector<UCHAR> buffer(static_cast<const UCHAR*>(in), static_cast<const UCHAR*>(in) + inSize);
  usbhost::WINUSB_SETUP_PACKET packet{setup.RequestType, setup.Request, setup.Value, setup.Index, setup.Length};
  ULONG moved = 0;
  DWORD result = ControlSync(file, packet, buffer.data() + CYUSB_HEADER_SIZE, setup.Length, &moved);
  if (result != 0) return result;
  // The driver hands back the whole buffer: header, then the data stage.
  bool bIn = (setup.RequestType & 0x80) != 0;
  // An IN request for 64 bytes that receives 18 copies 38 + 18 = 56; an OUT request gets its whole
  // input back.
  std::memcpy(out, buffer.data(), bIn ? CYUSB_HEADER_SIZE + moved : inSize);
  *returned = CYUSB_HEADER_SIZE + moved;
  return 0;
}

}  // namespace

DWORD CyUsbIoctl(TUsbHandle& file, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
  *returned = 0;
  if (code != IOCTL_CYUSB_CONTROL_TRANSFER) return ERROR_INVALID_FUNCTION;
  return ControlIoctl(file, in, inSize, out, outSize, returned);
}

}  // namespace travix::libusb
