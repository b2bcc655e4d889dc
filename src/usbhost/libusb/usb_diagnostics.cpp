/*
 * Walks the bus once and reports what could keep a candidate device from being used. Session facts
 * and the vendor setting are gathered first, so they are reported even when libusb did not start.
 * An allowed device is then opened for a trial, unless this process already has it open.
 */
#include "usbhost/libusb/usb_diagnostics.h"

#include <libusb.h>

#include <cstdio>

#include "usbhost/libusb/device_paths.h"
#include "usbhost/libusb/open_devices.h"
#include "usbhost/libusb/usb_session.h"

namespace travix::libusb {

namespace {

// Opens the device as the provider would, to learn what stands in the way.
void TryOpen(libusb_device* device, TUsbDeviceReport& report) {
  if (OpenDevices().IsOpen(report.Path)) {
    report.bOpenHere = true;
    return;
  }
  libusb_device_handle* handle = nullptr;
  report.OpenError = libusb_open(device, &handle);
  if (report.OpenError != 0) return;
  // Asked on a plain open, before OpenAndClaim's auto-detach can unbind the driver. A negative
  // result, such as not supported, counts as no driver.
  report.bKernelDriver = libusb_kernel_driver_active(handle, 0) == 1;
  libusb_close(handle);
  report.OpenError = OpenAndClaim(device, &handle);
  if (handle) {
    libusb_release_interface(handle, 0);
    libusb_close(handle);
  }
}

std::string VersionText() {
  const libusb_version* version = libusb_get_version();
  char text[48];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u%s", version->major, version->minor, version->micro, version->nano,
                version->rc);
  return text;
}

}  // namespace

TUsbDiagnosis DiagnoseUsb() {
  TUsbDiagnosis diagnosis;
  diagnosis.LibusbVersion = VersionText();
  TUsbSession& session = TUsbSession::Instance();
  diagnosis.InitError = session.InitError();
  diagnosis.bHotplug = session.bHotplug();
  diagnosis.Vendors = ReadVendorSetting();
  if (!session.Context()) return diagnosis;
  libusb_device** devices = nullptr;
  ssize_t count = libusb_get_device_list(session.Context(), &devices);
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(devices[i], &descriptor) != 0) continue;
    TUsbDeviceReport report;
    report.VendorId = descriptor.idVendor;
    report.ProductId = descriptor.idProduct;
    report.Bus = libusb_get_bus_number(devices[i]);
    report.Address = libusb_get_device_address(devices[i]);
    report.bAllowed = diagnosis.Vendors.Allows(descriptor.idVendor);
    report.bKnownProduct = IsKnownProduct(descriptor.idProduct);
    // A device of a vendor outside the setting stays only if its product is known; it is listed
    // but not opened.
    if (!report.bAllowed && !report.bKnownProduct) continue;
    if (report.bAllowed) {
      TUsbKind kind = KindOf(descriptor, diagnosis.Vendors);
      report.bWaitingForFirmware = kind == TUsbKind::ukLoader;
      // Set before TryOpen, which looks this path up among the open devices.
      report.Path = DevicePath(devices[i], descriptor, kind);
      TryOpen(devices[i], report);
    }
    diagnosis.Devices.push_back(std::move(report));
  }
  // A negative count is an error and leaves no list to free; the 1 also drops the list's device
  // references.
  if (count >= 0) libusb_free_device_list(devices, 1);
  return diagnosis;
}

}  // namespace travix::libusb
