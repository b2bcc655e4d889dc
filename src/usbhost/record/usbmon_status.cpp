#include "usbhost/record/usbmon_format.h"

namespace travix::usbhost::record {

namespace {

struct TStatusMapping {
  uint32_t Win32;
  int32_t Errno;
};

// Win32 result -> -errno as Linux reports the same outcome of an URB.
constexpr TStatusMapping kMappings[] = {
    {0, 0},
    {31, -32},      // ERROR_GEN_FAILURE: the device stalled -> -EPIPE
    {1167, -19},    // ERROR_DEVICE_NOT_CONNECTED -> -ENODEV
    {995, -104},    // ERROR_OPERATION_ABORTED: cancelled -> -ECONNRESET
    {121, -110},    // ERROR_SEM_TIMEOUT -> -ETIMEDOUT
    {87, -22},      // ERROR_INVALID_PARAMETER -> -EINVAL
    {8, -12},       // ERROR_NOT_ENOUGH_MEMORY -> -ENOMEM
    {234, -75},     // ERROR_MORE_DATA: babble -> -EOVERFLOW
    {50, -95},      // ERROR_NOT_SUPPORTED -> -EOPNOTSUPP
    {1, -38},       // ERROR_INVALID_FUNCTION -> -ENOSYS
    {6, -9},        // ERROR_INVALID_HANDLE -> -EBADF
};

}  // namespace

int32_t UsbmonStatus(uint32_t win32Code) {
  for (const TStatusMapping& mapping : kMappings)
    if (mapping.Win32 == win32Code) return mapping.Errno;
  return -71;  // anything else: -EPROTO; the Win32 code stays in StartFrame
}

}  // namespace travix::usbhost::record
