// Which devices on the bus are listed, under which interface class, and their paths.
#pragma once

#include <libusb.h>

#include <string>
#include <vector>

#include "usbhost/libusb/vendor_setting.h"
#include "os/win32.h"

namespace travix::libusb {

enum class TUsbKind { ukNotOurs, ukWinUsb, ukLoader };

// An allowed vendor with a product of the capability table is a device with firmware; any
// other product of an allowed vendor is taken for one waiting for firmware.
TUsbKind KindOf(const libusb_device_descriptor& descriptor, const TVendorSetting& vendors);
bool IsKnownProduct(uint16_t productId);

// As Windows names a device interface, so the firmware loader finds PID_xxxx in it:
// \\?\usb#vid_vvvv&pid_pppp#libusb-BBB-DDD#{class}
std::string DevicePath(libusb_device* device, const libusb_device_descriptor& descriptor, TUsbKind kind);

// The allowed vendors' devices on the bus with their paths; each entry holds a reference.
// With no vendor allowed libusb is not even started.
struct TListedDevice {
  libusb_device* Device;
  std::string Path;
  TUsbKind Kind;
};
class TDeviceList {
 public:
  TDeviceList();
  ~TDeviceList();
  TDeviceList(const TDeviceList&) = delete;
  TDeviceList& operator=(const TDeviceList&) = delete;
  const std::vector<TListedDevice>& Devices() const { return Listed; }

 private:
  std::vector<TListedDevice> Listed;
};

}  // namespace travix::libusb
