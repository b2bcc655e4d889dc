// Real devices on Linux through the C interface: the vendor setting, and the diagnosis
// `travix doctor` prints (the libusb provider's own knowledge, which no other export shows).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "api/impl.h"
#include "os/win32.h"

#ifdef TRAVIX_HAVE_LIBUSB
#include <libusb.h>

#include "usbhost/libusb/usb_diagnostics.h"
#include "usbhost/libusb/vendor_setting.h"
#endif

namespace travix {

#ifdef TRAVIX_HAVE_LIBUSB
namespace {

using libusb::TUsbDeviceReport;
using libusb::TUsbDiagnosis;

constexpr const char* kUdevHint =
    "install the udev rule: travix udev-rule | sudo tee /etc/udev/rules.d/70-travix.rules,\n"
    "           then: sudo udevadm control --reload && sudo udevadm trigger";

// The attribute sits on a declaration of its own since GCC refuses it on a definition. It has the
// compiler check each call's arguments against its format string: the format is parameter 2, the
// values start at 3.
void Append(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& text, const char* format, ...) {
  // The text is formatted twice, once to measure and once to write. The first pass uses up its
  // argument list, so the second needs the copy.
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // A negative size means a formatting error and 0 an empty result; both leave text as it was,
  // while the copied list is still ended below.
  if (size > 0) {
    // The extra byte takes the terminator that vsnprintf writes, and the append leaves it out: "
    // %04x" with 0x1234 measures 5, uses a buffer of 6 and appends 5 characters.
    std::string piece(size_t(size) + 1, '\0');
    std::vsnprintf(piece.data(), piece.size(), format, again);
    text.append(piece.data(), size_t(size));
  }
  va_end(again);
}

// Returns what DiagnosisText adds to its total: 1 when no ID is set or an entry could not be read,
// else 0. A bad entry counts even when other IDs were accepted, and those are still printed.
int ReportVendors(const TUsbDiagnosis& diagnosis, std::string& out) {
  const libusb::TVendorSetting& vendors = diagnosis.Vendors;
  if (vendors.VendorIds.empty()) {
    Append(out, "vendor IDs  none set: no hardware device is listed\n"
                "  fix: set TRAVIX_USB_VENDORS (comma-separated hex, e.g. TRAVIX_USB_VENDORS=1234)\n"
                "       or write one ID a line to ~/.config/travix/usb.conf or /etc/travix/usb.conf\n");
    return 1;
  }
  Append(out, "vendor IDs ");
  for (uint16_t id : vendors.VendorIds) Append(out, " %04x", id);
  Append(out, "  (from %s)\n", vendors.Source.c_str());
  if (vendors.Error.empty()) return 0;
  Append(out, "  fix: \"%s\" in %s is no vendor ID (hexadecimal, at most 4 digits)\n", vendors.Error.c_str(),
         vendors.Source.c_str());
  return 1;
}

// One device's line; returns 1 when it needs fixing.
int ReportDevice(const TUsbDeviceReport& device, std::string& out) {
  Append(out, "  bus %03u address %03u  %04x:%04x  ", device.Bus, device.Address, device.VendorId, device.ProductId);
  // A device under a vendor that is not allowed gets a hint but returns 0, so it does not raise
  // the number of things to fix.
  if (!device.bAllowed) {
    Append(out, "a product of ours under vendor %04x, which is not allowed: add it if it is ours\n", device.VendorId);
    return 0;
  }
  const char* what = device.bWaitingForFirmware ? "waiting for firmware" : "ready";
  // A device already open here counts as usable whatever OpenError holds. Missing firmware and a
  // bound kernel driver are mentioned, but are not counted as problems either.
  if (device.bOpenHere || device.OpenError == 0) {
    Append(out, "%s%s\n", what, device.bKernelDriver ? " (a kernel driver is bound; it is detached on open)" : "");
    if (device.bWaitingForFirmware) Append(out, "    load it: travix firmware load LIST (PID=FILE.hex lines)\n");
    return 0;
  }
  switch (device.OpenError) {
    case LIBUSB_ERROR_ACCESS: Append(out, "no permission to open it\n    fix: %s\n", kUdevHint); break;
    case LIBUSB_ERROR_BUSY: Append(out, "busy: another program has claimed it\n"); break;
    default: Append(out, "cannot be opened: %s\n", libusb_error_name(device.OpenError)); break;
  }
  return 1;
}

// The doctor's text; returns the number of things to fix.
uint32_t DiagnosisText(std::string& out) {
  TUsbDiagnosis diagnosis = libusb::DiagnoseUsb();
  int problems = 0;
  Append(out, "libusb      %s, hot-plug %s\n", diagnosis.LibusbVersion.c_str(),
         diagnosis.bHotplug ? "yes" : "no (devices are found at each enumeration)");
  // A failed start is counted and the report goes on, so the vendor setting is still shown.
  if (diagnosis.InitError != 0) {
    Append(out, "  fix: libusb could not start (%s): is /dev/bus/usb there?\n", libusb_error_name(diagnosis.InitError));
    ++problems;
  }
  problems += ReportVendors(diagnosis, out);
  Append(out, "devices%s\n", diagnosis.Devices.empty() ? "     none of ours on the bus" : "");
  for (const TUsbDeviceReport& device : diagnosis.Devices) problems += ReportDevice(device, out);
  // One bad vendor entry and two devices that cannot be opened print "3 thing(s) to fix". With 0
  // the chosen format has no conversion, and the spare argument is ignored.
  Append(out, problems ? "%d thing(s) to fix\n" : "all good\n", problems);
  return uint32_t(problems);
}

}  // namespace
#endif

uint32_t impl::TRAVIX_GetUsbVendorIds(uint16_t* pIds, uint32_t* pCount) {
#ifdef TRAVIX_HAVE_LIBUSB
  if (!pCount) return ERROR_INVALID_PARAMETER;
  libusb::TVendorSetting setting = libusb::ReadVendorSetting();
  // The caller's room must be read before *pCount is overwritten with the number of IDs, which is
  // reported even when the call then fails.
  uint32_t room = *pCount;
  uint32_t count = uint32_t(setting.VendorIds.size());
  *pCount = count;
  // With room for 1 and 3 IDs set, *pCount becomes 3 and no ID is written. A null pIds with
  // *pCount 0 therefore works as a size query.
  if (room < count) return ERROR_INSUFFICIENT_BUFFER;
  // Room 0 gets past here only when there are no IDs, so the loop never touches a null pIds.
  if (!pIds && room) return ERROR_INVALID_PARAMETER;
  for (uint32_t i = 0; i < count; ++i) pIds[i] = setting.VendorIds[i];
  return ERROR_SUCCESS;
#else
  (void)pIds;
  (void)pCount;
  return ERROR_NOT_SUPPORTED;
#endif
}

uint32_t impl::TRAVIX_UsbDiagnose(char* pText, uint32_t* pTextSize, uint32_t* pProblems) {
#ifdef TRAVIX_HAVE_LIBUSB
  if (!pTextSize) return ERROR_INVALID_PARAMETER;
  std::string text;
  // The diagnosis runs anew on every call, so the text may have changed length between a size
  // query and the call that fetches it.
  uint32_t problems = DiagnosisText(text);
  if (pProblems) *pProblems = problems;
  // *pTextSize goes in as room including the terminator and comes out as the length without it, so
  // a caller must allocate one byte more than reported. For a text of 100 characters, room 101
  // succeeds; room 100 gets 99 characters, a terminator and ERROR_INSUFFICIENT_BUFFER.
  uint32_t room = *pTextSize;
  *pTextSize = uint32_t(text.size());
  // This return has to come before room - 1 below, which would wrap to 4294967295 for room 0.
  if (room == 0) return ERROR_INSUFFICIENT_BUFFER;
  if (!pText) return ERROR_NOACCESS;
  size_t copied = std::min<size_t>(text.size(), room - 1);
  std::memcpy(pText, text.data(), copied);
  pText[copied] = '\0';
  return copied == text.size() ? ERROR_SUCCESS : ERROR_INSUFFICIENT_BUFFER;
#else
  (void)pText;
  (void)pTextSize;
  (void)pProblems;
  return ERROR_NOT_SUPPORTED;
#endif
}

}  // namespace travix
