/*
 * Ties the lifetime of a libusb device, its handle and its transfers to C++ objects, and cancels
 * transfers by owner or by endpoint.
 */
#include "usbhost/libusb/usb_handle.h"

namespace travix::libusb {

TPending::TPending() : Transfer(libusb_alloc_transfer(0)) {}

TPending::~TPending() { libusb_free_transfer(Transfer); }

TOpenDevice::TOpenDevice(libusb_device* device, libusb_device_handle* handle, std::string path, bool bLoader)
    : Device(libusb_ref_device(device)), Handle(handle), Path(std::move(path)), bLoader(bLoader) {}

TOpenDevice::~TOpenDevice() {
  // After an unplug there is no interface left to release.
  if (!bGone.load()) libusb_release_interface(Handle, 0);
  libusb_close(Handle);
  libusb_unref_device(Device);
}

void TOpenDevice::CancelInFlight(const TUsbHandle* owner) {
  std::lock_guard lock(Mutex);
  // Cancelling only asks: the entry stays listed until Wait removes it under this same lock.
  for (TPending* pending : InFlight)
    if (!owner || pending->Owner == owner) libusb_cancel_transfer(pending->Transfer);
}

void TOpenDevice::CancelEndpoint(unsigned char endpoint) {
  std::lock_guard lock(Mutex);
  for (TPending* pending : InFlight)
    if (pending->Transfer->endpoint == endpoint) libusb_cancel_transfer(pending->Transfer);
}

}  // namespace travix::libusb
