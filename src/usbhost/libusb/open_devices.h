// The devices the provider has open, by path, so that the file and interface handles of one
// device share its libusb handle and an unplug reaches all of its transfers.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "usbhost/libusb/usb_handle.h"

namespace travix::libusb {

class TOpenDevices {
 public:
  // 0 with the device, 2 when no listed device has the path, or the open's mapped failure
  // (5 no permission, 170 claimed by another program, ...).
  DWORD Acquire(const char* path, std::shared_ptr<TOpenDevice>& device);
  // The device left the bus: its transfers end with 1167, and later ones fail so.
  void MarkGone(libusb_device* device);
  // This process holds the device open.
  bool IsOpen(const std::string& path);

 private:
  std::mutex Mutex;
  std::map<std::string, std::weak_ptr<TOpenDevice>> Devices;
};

TOpenDevices& OpenDevices();

// Opens a listed device and claims its interface, detaching a kernel driver bound to it.
// Returns a libusb error.
int OpenAndClaim(libusb_device* device, libusb_device_handle** handle);

}  // namespace travix::libusb
