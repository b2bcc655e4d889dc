// What `travix doctor` needs to know about the hardware provider, beyond the exports: the
// libusb in use, the vendor setting and where it came from, and the devices on the bus that
// could be ours with what stands in the way of opening them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "usbhost/libusb/vendor_setting.h"

namespace travix::libusb {

struct TUsbDeviceReport {
  uint16_t VendorId = 0;
  uint16_t ProductId = 0;
  uint8_t Bus = 0;
  uint8_t Address = 0;
  bool bAllowed = false;         // its vendor is in the setting
  bool bKnownProduct = false;    // its product is in the capability table
  bool bWaitingForFirmware = false;  // allowed, product unknown: a boot loader
  bool bOpenHere = false;        // this process holds it already
  int OpenError = 0;             // libusb's error opening and claiming it (allowed devices only)
  bool bKernelDriver = false;    // a kernel driver is bound to its interface
  std::string Path;              // as the library lists it (allowed devices only)
};

struct TUsbDiagnosis {
  std::string LibusbVersion;
  int InitError = 0;  // libusb_init's result
  bool bHotplug = false;
  TVendorSetting Vendors;
  // Devices of an allowed vendor, and devices of any vendor whose product is in the table.
  std::vector<TUsbDeviceReport> Devices;
};

TUsbDiagnosis DiagnoseUsb();

}  // namespace travix::libusb
