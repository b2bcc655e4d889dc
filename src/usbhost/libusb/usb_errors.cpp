/*
 * Maps libusb's two kinds of result, call errors and transfer statuses, to Win32 codes. A failed
 * status other than a cancel is first turned into the matching libusb error, so a stall gives the
 * same code whether a call or a transfer reports it.
 */
#include "usbhost/libusb/usb_errors.h"

namespace travix::libusb {

namespace {

struct TErrorRow {
  int Error;
  DWORD Code;
};

// The one table; the README lists it for users.
constexpr TErrorRow kErrorTable[] = {
    {LIBUSB_SUCCESS, 0},
    {LIBUSB_ERROR_NO_DEVICE, ERROR_DEVICE_NOT_CONNECTED},  // 1167
    {LIBUSB_ERROR_NOT_FOUND, ERROR_DEVICE_NOT_CONNECTED},  // the interface vanished with the device
    {LIBUSB_ERROR_TIMEOUT, 121},                           // ERROR_SEM_TIMEOUT
    {LIBUSB_ERROR_PIPE, ERROR_GEN_FAILURE},                // a stall
    {LIBUSB_ERROR_ACCESS, ERROR_ACCESS_DENIED},
    {LIBUSB_ERROR_BUSY, 170},                              // ERROR_BUSY
    {LIBUSB_ERROR_NO_MEM, 8},                              // ERROR_NOT_ENOUGH_MEMORY
    {LIBUSB_ERROR_OVERFLOW, 234},                          // ERROR_MORE_DATA
    {LIBUSB_ERROR_INVALID_PARAM, ERROR_INVALID_PARAMETER},
    {LIBUSB_ERROR_NOT_SUPPORTED, ERROR_NOT_SUPPORTED},
    {LIBUSB_ERROR_INTERRUPTED, ERROR_OPERATION_ABORTED},
    {LIBUSB_ERROR_IO, ERROR_GEN_FAILURE},
    {LIBUSB_ERROR_OTHER, ERROR_GEN_FAILURE},
};

}  // namespace

DWORD Win32FromLibusb(int error) {
  for (const TErrorRow& row : kErrorTable)
    if (row.Error == error) return row.Code;
  return ERROR_GEN_FAILURE;
}

DWORD Win32FromTransferStatus(libusb_transfer_status status, bool bDeviceGone) {
  // Tested before the status, so it would hide a completed transfer too: Wait passes true only for
  // one that did not complete.
  if (bDeviceGone) return ERROR_DEVICE_NOT_CONNECTED;
  switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return 0;
    case LIBUSB_TRANSFER_TIMED_OUT: return Win32FromLibusb(LIBUSB_ERROR_TIMEOUT);
    case LIBUSB_TRANSFER_STALL: return Win32FromLibusb(LIBUSB_ERROR_PIPE);
    case LIBUSB_TRANSFER_NO_DEVICE: return Win32FromLibusb(LIBUSB_ERROR_NO_DEVICE);
    case LIBUSB_TRANSFER_OVERFLOW: return Win32FromLibusb(LIBUSB_ERROR_OVERFLOW);
    // Bypasses the table, as no libusb error stands for a cancelled transfer.
    case LIBUSB_TRANSFER_CANCELLED: return ERROR_OPERATION_ABORTED;  // the handle closed, or the pipe was aborted
    case LIBUSB_TRANSFER_ERROR: break;
  }
  // Reached by LIBUSB_TRANSFER_ERROR and by a value outside the enum; both give ERROR_GEN_FAILURE.
  return Win32FromLibusb(LIBUSB_ERROR_IO);
}

}  // namespace travix::libusb
