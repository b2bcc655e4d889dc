/*
 * Looks a path up among the devices already open and goes to libusb only when no usable one is
 * there. The map holds weak pointers, so a device closes when its last shared owner goes.
 * Departures come in by libusb_device pointer instead, through the handler registered when the
 * table is first used.
 */
#include "usbhost/libusb/open_devices.h"

#include <strings.h>

#include "usbhost/libusb/device_paths.h"
#include "usbhost/libusb/usb_errors.h"
#include "usbhost/libusb/usb_session.h"

namespace travix::libusb {

int OpenAndClaim(libusb_device* device, libusb_device_handle** handle) {
  int result = libusb_open(device, handle);
  if (result != 0) return result;
  libusb_set_auto_detach_kernel_driver(*handle, 1);  // not supported everywhere: then it stays
  result = libusb_claim_interface(*handle, 0);
  if (result != 0) {
    libusb_close(*handle);
    *handle = nullptr;
  }
  return result;
}

DWORD TOpenDevices::Acquire(const char* path, std::shared_ptr<TOpenDevice>& device) {
  std::lock_guard lock(Mutex);
  if (auto it = Devices.find(path); it != Devices.end()) {
    device = it->second.lock();
    if (device && !device->bGone.load()) return 0;
    // Expired, or unplugged while a handle still holds it: a device now at this path is opened
    // afresh.
    Devices.erase(it);
  }
  TDeviceList list;
  for (const TListedDevice& listed : list.Devices()) {
    if (strcasecmp(listed.Path.c_str(), path) != 0) continue;  // paths compare without case, as on Windows
    libusb_device_handle* handle = nullptr;
    // Listed but unplugged before the open: to the caller that is a path not found, not the
    // table's 1167.
    if (int result = OpenAndClaim(listed.Device, &handle); result != 0)
      return result == LIBUSB_ERROR_NO_DEVICE ? ERROR_FILE_NOT_FOUND : Win32FromLibusb(result);
    device = std::make_shared<TOpenDevice>(listed.Device, handle, listed.Path, listed.Kind == TUsbKind::ukLoader);
    Devices[listed.Path] = device;
    return 0;
  }
  return ERROR_FILE_NOT_FOUND;
}

bool TOpenDevices::IsOpen(const std::string& path) {
  std::lock_guard lock(Mutex);
  auto it = Devices.find(path);
  return it != Devices.end() && !it->second.expired();
}

void TOpenDevices::MarkGone(libusb_device* gone) {
  std::vector<std::shared_ptr<TOpenDevice>> hit;
  {
    std::lock_guard lock(Mutex);
    for (auto& [path, weak] : Devices)
      if (auto device = weak.lock(); device && device->Device == gone) hit.push_back(std::move(device));
  }
  // bGone goes first, so the cancelled transfers report 1167 rather than an abort. The map's lock
  // is already released, as dropping the last reference here closes the device.
  for (const auto& device : hit) {
    device->bGone.store(true);
    device->CancelInFlight(nullptr);
  }
}

TOpenDevices& OpenDevices() {
  static TOpenDevices* devices = [] {
    auto* made = new TOpenDevices;  // never freed, like the session
    TUsbSession::Instance().OnDeparture([](libusb_device* device) { OpenDevices().MarkGone(device); });
    return made;
  }();
  return *devices;
}

}  // namespace travix::libusb
