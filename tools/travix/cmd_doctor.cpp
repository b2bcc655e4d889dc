#include "cmd_doctor.h"

#include <string>


#ifdef TRAVIX_HAVE_LIBUSB
#include <libusb.h>

#include "libusb/usb_diagnostics.h"
#endif

namespace travix::cli {

#ifdef TRAVIX_HAVE_LIBUSB
namespace {

using libusb::TUsbDeviceReport;
using libusb::TUsbDiagnosis;

constexpr const char* kUdevHint =
    "install the udev rule: travix udev-rule | sudo tee /etc/udev/rules.d/70-travix.rules,\n"
    "           then: sudo udevadm control --reload && sudo udevadm trigger";

int ReportVendors(const TUsbDiagnosis& diagnosis, std::FILE* out) {
  const libusb::TVendorSetting& vendors = diagnosis.Vendors;
  if (vendors.VendorIds.empty()) {
    std::fprintf(out, "vendor IDs  none set: no hardware device is listed\n"
                      "  fix: set TRAVIX_USB_VENDORS (comma-separated hex, e.g. TRAVIX_USB_VENDORS=1234)\n"
                      "       or write one ID a line to ~/.config/travix/usb.conf or /etc/travix/usb.conf\n");
    return 1;
  }
  std::fprintf(out, "vendor IDs ");
  for (uint16_t id : vendors.VendorIds) std::fprintf(out, " %04x", id);
  std::fprintf(out, "  (from %s)\n", vendors.Source.c_str());
  if (vendors.Error.empty()) return 0;
  std::fprintf(out, "  fix: \"%s\" in %s is no vendor ID (hexadecimal, at most 4 digits)\n", vendors.Error.c_str(),
               vendors.Source.c_str());
  return 1;
}

// One device's line; returns 1 when it needs fixing.
int ReportDevice(const TUsbDeviceReport& device, std::FILE* out) {
  std::fprintf(out, "  bus %03u address %03u  %04x:%04x  ", device.Bus, device.Address, device.VendorId,
               device.ProductId);
  if (!device.bAllowed) {
    std::fprintf(out, "a product of ours under vendor %04x, which is not allowed: add it if it is ours\n",
                 device.VendorId);
    return 0;
  }
  const char* what = device.bWaitingForFirmware ? "waiting for firmware" : "ready";
  if (device.bOpenHere || device.OpenError == 0) {
    std::fprintf(out, "%s%s\n", what, device.bKernelDriver ? " (a kernel driver is bound; it is detached on open)" : "");
    if (device.bWaitingForFirmware) std::fprintf(out, "    load it: travix firmware load LIST (PID=FILE.hex lines)\n");
    return 0;
  }
  switch (device.OpenError) {
    case LIBUSB_ERROR_ACCESS: std::fprintf(out, "no permission to open it\n    fix: %s\n", kUdevHint); break;
    case LIBUSB_ERROR_BUSY: std::fprintf(out, "busy: another program has claimed it\n"); break;
    default: std::fprintf(out, "cannot be opened: %s\n", libusb_error_name(device.OpenError)); break;
  }
  return 1;
}

}  // namespace

int RunDoctor(const TDoctorOptions& options) {
  std::FILE* out = options.Out;
  TUsbDiagnosis diagnosis = libusb::DiagnoseUsb();
  int problems = 0;
  std::fprintf(out, "libusb      %s, hot-plug %s\n", diagnosis.LibusbVersion.c_str(),
               diagnosis.bHotplug ? "yes" : "no (devices are found at each enumeration)");
  if (diagnosis.InitError != 0) {
    std::fprintf(out, "  fix: libusb could not start (%s): is /dev/bus/usb there?\n",
                 libusb_error_name(diagnosis.InitError));
    ++problems;
  }
  problems += ReportVendors(diagnosis, out);
  std::fprintf(out, "devices%s\n", diagnosis.Devices.empty() ? "     none of ours on the bus" : "");
  for (const TUsbDeviceReport& device : diagnosis.Devices) problems += ReportDevice(device, out);
  std::fprintf(out, problems ? "%d thing(s) to fix\n" : "all good\n", problems);
  return problems ? 1 : 0;
}

#else

int RunDoctor(const TDoctorOptions& options) {
  std::fprintf(options.Out, "this build has no hardware provider (libusb-1.0 was not found when it was built)\n");
  return 1;
}

#endif

}  // namespace travix::cli
