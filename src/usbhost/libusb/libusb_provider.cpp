// The Linux hardware provider: devices of the allowed vendors through libusb-1.0. Devices with
// firmware are reached through the WinUSB functions, devices waiting for firmware through the
// CyUSB control ioctl; every failure is given as the Windows drivers give it (usb_errors.h).
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "usbhost/libusb/cyusb_control.h"
#include "usbhost/libusb/device_paths.h"
#include "usbhost/libusb/open_devices.h"
#include "usbhost/libusb/usb_errors.h"
#include "usbhost/libusb/usb_transfer.h"
#include "usbhost/interface_guids.h"
#include "usbhost/provider.h"

namespace travix::libusb {

namespace {

// Named one by one: the library is compiled in batches of files, where a using-directive would
// reach the files after this one.
using usbhost::IDeviceProvider;
using usbhost::TProviderHandle;
using usbhost::USBD_PIPE_TYPE;
using usbhost::USB_INTERFACE_DESCRIPTOR;
using usbhost::WINUSB_PIPE_INFORMATION;
using usbhost::WINUSB_SETUP_PACKET;


// The handles this provider gives out are made as TUsbHandle in Open and WinUsbInitialize, so the
// downcast holds for what comes back.
TUsbHandle& HandleOf(TProviderHandle* handle) { return *static_cast<TUsbHandle*>(handle); }

// Open makes a file handle on a TOpenDevice, and WinUsbInitialize adds interface handles on that
// same device. bLoader splits the two paths: a loader device takes Ioctl and is refused an
// interface handle, so the WinUSB functions are reached only for the other devices.
class TLibusbProvider final : public IDeviceProvider {
 public:
  void ListInterfacePaths(const GUID& interfaceClass, std::vector<std::string>& paths) override {
    bool bWinUsb = SameGuid(interfaceClass, WinUsbInterfaceGuid);
    if (!bWinUsb && !SameGuid(interfaceClass, LoaderInterfaceGuid)) return;
    TDeviceList list;
    for (const TListedDevice& listed : list.Devices())
      if ((listed.Kind == TUsbKind::ukWinUsb) == bWinUsb) paths.push_back(listed.Path);
  }

  DWORD Open(const char* path, DWORD, DWORD shareMode, DWORD, TProviderHandle** handle) override {
    std::shared_ptr<TOpenDevice> device;
    if (DWORD result = OpenDevices().Acquire(path, device); result != 0) return result;
    // Guards Sharing against opens and closes on other threads. Declared after device, the lock is
    // released before the local reference goes, which on a refused open may be the last one.
    std::lock_guard lock(device->Mutex);
    bool bExclusive = false;
    if (DWORD result = device->Sharing.Open(shareMode, &bExclusive); result != 0) return result;
    *handle = new TUsbHandle(device, true, bExclusive);
    return 0;
  }

  void Close(TProviderHandle* handle) override {
    auto* usbHandle = static_cast<TUsbHandle*>(handle);
    // Interface handles never went through Sharing.Open, so only a file handle gives its share
    // back. The block ends the lock before the delete, which may destroy the device and its mutex.
    if (usbHandle->bFile) {
      std::lock_guard lock(usbHandle->Device->Mutex);
      usbHandle->Device->Sharing.Close(usbHandle->bExclusive);
    }
    delete usbHandle;  // the last handle of a device closes it
  }

  void CancelTransfers(TProviderHandle* handle) override {
    TUsbHandle& usbHandle = HandleOf(handle);
    // Set before the cancel: in the other order, a transfer starting between the two steps could
    // miss both. The handle is still pinned by the closing call here, so Close has not yet freed
    // it.
    usbHandle.bCancelled.store(true);
    usbHandle.Device->CancelInFlight(&usbHandle);
  }

  DWORD Ioctl(TProviderHandle* file, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
              DWORD* returned) override {
    TUsbHandle& usbFile = HandleOf(file);
    *returned = 0;
    if (!usbFile.Device->bLoader) return ERROR_INVALID_FUNCTION;  // WinUSB knows no CyUSB codes
    return CyUsbIoctl(usbFile, code, in, inSize, out, outSize, returned);
  }

  DWORD WinUsbInitialize(TProviderHandle* file, TProviderHandle** interfaceHandle) override {
    TUsbHandle& usbFile = HandleOf(file);
    // An interface handle comes into being only past this check, so the pipe and descriptor
    // functions need no bLoader test of their own.
    if (usbFile.Device->bLoader) return ERROR_INVALID_FUNCTION;
    if (usbFile.Device->bGone.load()) return ERROR_DEVICE_NOT_CONNECTED;
    *interfaceHandle = new TUsbHandle(usbFile.Device, false, false);
    return 0;
  }

  DWORD ControlTransfer(TProviderHandle* interfaceHandle, const WINUSB_SETUP_PACKET& setup, UCHAR* buffer,
                        ULONG length, ULONG* transferred) override {
    return ControlSync(HandleOf(interfaceHandle), setup, buffer, length, transferred);
  }

  DWORD GetDescriptor(TProviderHandle* interfaceHandle, UCHAR type, UCHAR index, USHORT language, UCHAR* buffer,
                      ULONG length, ULONG* transferred) override {
    // Builds the standard request: type goes in the high byte of the value and index in the low
    // one, so type 3, index 2 gives 0x0302. The setup length has 16 bits, hence the cap: 70000
    // becomes 65535, where a bare cast would ask for 4464.
    WINUSB_SETUP_PACKET setup{LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                              static_cast<USHORT>(type << 8 | index), language,
                              static_cast<USHORT>(std::min<ULONG>(length, 0xFFFF))};
    return ControlSync(HandleOf(interfaceHandle), setup, buffer, length, transferred);
  }

  DWORD QueryInterfaceSettings(TProviderHandle* interfaceHandle, UCHAR alternateSetting,
                               USB_INTERFACE_DESCRIPTOR* descriptor) override {
    const libusb_interface_descriptor* setting = nullptr;
    // Must outlive the copy below, because setting points into the descriptor that this object
    // frees.
    TActiveConfig config(HandleOf(interfaceHandle));
    if (DWORD result = config.Setting(alternateSetting, &setting); result != 0) return result;
    *descriptor = {setting->bLength,         setting->bDescriptorType,    setting->bInterfaceNumber,
                   setting->bAlternateSetting, setting->bNumEndpoints,     setting->bInterfaceClass,
                   setting->bInterfaceSubClass, setting->bInterfaceProtocol, setting->iInterface};
    return 0;
  }

  DWORD QueryPipe(TProviderHandle* interfaceHandle, UCHAR alternateSetting, UCHAR pipeIndex,
                  WINUSB_PIPE_INFORMATION* pipe) override {
    const libusb_interface_descriptor* setting = nullptr;
    TActiveConfig config(HandleOf(interfaceHandle));
    if (DWORD result = config.Setting(alternateSetting, &setting); result != 0) return result;
    // Indexes count from 0: with two endpoints, 0 and 1 are answered and 2 gives
    // ERROR_NO_MORE_ITEMS, which ends a caller's enumeration.
    if (pipeIndex >= setting->bNumEndpoints) return ERROR_NO_MORE_ITEMS;
    // The low two bits of bmAttributes are the transfer type, numbered as in USBD_PIPE_TYPE, for
    // example 2 for bulk.
    const libusb_endpoint_descriptor& endpoint = setting->endpoint[pipeIndex];
    *pipe = {static_cast<USBD_PIPE_TYPE>(endpoint.bmAttributes & 3), endpoint.bEndpointAddress,
             endpoint.wMaxPacketSize, endpoint.bInterval};
    return 0;
  }

  DWORD ReadPipe(TProviderHandle* interfaceHandle, UCHAR pipeId, UCHAR* buffer, ULONG length,
                 ULONG* transferred) override {
    // Bit 7 of an endpoint address marks IN, so 0x81 can be read and 0x01 is refused; WritePipe
    // tests the opposite.
    if (!(pipeId & 0x80)) return ERROR_INVALID_PARAMETER;
    return BulkSync(HandleOf(interfaceHandle), pipeId, buffer, length, transferred);
  }

  DWORD WritePipe(TProviderHandle* interfaceHandle, UCHAR pipeId, const UCHAR* buffer, ULONG length,
                  ULONG* transferred) override {
    if (pipeId & 0x80) return ERROR_INVALID_PARAMETER;
    // libusb only reads an OUT transfer's buffer.
    return BulkSync(HandleOf(interfaceHandle), pipeId, const_cast<UCHAR*>(buffer), length, transferred);
  }

  // A cancelled transfer completes with what it had received (actual_length), which the read
  // keeps and reports with 995.
  DWORD AbortPipe(TProviderHandle* interfaceHandle, UCHAR pipeId) override {
    TOpenDevice& device = *HandleOf(interfaceHandle).Device;
    if (device.bGone.load()) return ERROR_DEVICE_NOT_CONNECTED;
    // Cancels by endpoint on the shared device and passes no handle, unlike CancelTransfers, which
    // names the handle whose transfers are to end.
    device.CancelEndpoint(pipeId);
    return 0;
  }

 private:
  // The device's active configuration, read from libusb's cached descriptors.
  class TActiveConfig {
   public:
    explicit TActiveConfig(TUsbHandle& handle) : Device(*handle.Device) {
      // A failure is kept in Result for Setting to report; pConfig then stays null and the
      // destructor has nothing to free.
      Result = libusb_get_active_config_descriptor(Device.Device, &pConfig);
    }
    ~TActiveConfig() {
      if (pConfig) libusb_free_config_descriptor(pConfig);
    }
    DWORD Setting(UCHAR alternateSetting, const libusb_interface_descriptor** setting) const {
      // Tested first, so a device that has gone is reported as not connected even where its cached
      // descriptors can still be read.
      if (Device.bGone.load()) return ERROR_DEVICE_NOT_CONNECTED;
      if (Result != 0) return Win32FromLibusb(Result);
      // Only the first interface is considered, and alternateSetting is used as an index into its
      // settings: with two of them, 0 and 1 pass and 2 gives ERROR_NO_MORE_ITEMS.
      if (pConfig->bNumInterfaces == 0 || alternateSetting >= pConfig->interface[0].num_altsetting)
        return ERROR_NO_MORE_ITEMS;
      *setting = &pConfig->interface[0].altsetting[alternateSetting];
      return 0;
    }

   private:
    TOpenDevice& Device;
    libusb_config_descriptor* pConfig = nullptr;
    int Result = 0;
  };
};

}  // namespace

}  // namespace travix::libusb

namespace travix::usbhost {

IDeviceProvider* PlatformProvider() {
  // A function-local static is initialised once even if several threads arrive together, so they
  // share one provider.
  static IDeviceProvider* provider = new libusb::TLibusbProvider;  // never freed, like the context
  return provider;
}

}  // namespace travix::usbhost
