/*
 * Finds the allowed vendors' devices on the bus and names them. The vendor setting is read before
 * the libusb session is touched; each descriptor is then sorted by vendor and product, and the
 * resulting kind picks the interface class GUID that ends the path.
 */
#include "usbhost/libusb/device_paths.h"

#include <cstdio>

#include "usbhost/interface_guids.h"
#include "usbhost/known_products.h"
#include "usbhost/libusb/usb_session.h"

namespace travix::libusb {

bool IsKnownProduct(uint16_t productId) { return usbhost::IsKnownProduct(productId); }

TUsbKind KindOf(const libusb_device_descriptor& descriptor, const TVendorSetting& vendors) {
  if (!vendors.Allows(descriptor.idVendor)) return TUsbKind::ukNotOurs;
  return IsKnownProduct(descriptor.idProduct) ? TUsbKind::ukWinUsb : TUsbKind::ukLoader;
}

std::string DevicePath(libusb_device* device, const libusb_device_descriptor& descriptor, TUsbKind kind) {
  const GUID& g = kind == TUsbKind::ukWinUsb ? WinUsbInterfaceGuid : LoaderInterfaceGuid;
  char text[160];
  // Vendor 0x1234, product 0xab on bus 1, address 5 gives vid_1234&pid_00ab#libusb-001-005; bus
  // and address tell two devices of the same product apart.
  std::snprintf(text, sizeof text,
                "\\\\?\\usb#vid_%04x&pid_%04x#libusb-%03u-%03u#{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                descriptor.idVendor, descriptor.idProduct, libusb_get_bus_number(device),
                libusb_get_device_address(device), static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0],
                g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

TDeviceList::TDeviceList() {
  TVendorSetting vendors = ReadVendorSetting();
  if (vendors.VendorIds.empty()) return;
  libusb_context* context = TUsbSession::Instance().Context();
  if (!context) return;
  libusb_device** devices = nullptr;
  ssize_t count = libusb_get_device_list(context, &devices);
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor descriptor{};
    // A device whose descriptor cannot be read is left out; the others are still listed.
    if (libusb_get_device_descriptor(devices[i], &descriptor) != 0) continue;
    TUsbKind kind = KindOf(descriptor, vendors);
    if (kind == TUsbKind::ukNotOurs) continue;
    Listed.push_back({libusb_ref_device(devices[i]), DevicePath(devices[i], descriptor, kind), kind});
  }
  // The 1 drops the list's own reference on each device; listed ones live on through the reference
  // taken above. A negative count is an error with no list to free.
  if (count >= 0) libusb_free_device_list(devices, 1);
}

TDeviceList::~TDeviceList() {
  for (const TListedDevice& listed : Listed) libusb_unref_device(listed.Device);
}

}  // namespace travix::libusb
