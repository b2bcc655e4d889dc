// The device-provider contract: one object per source of devices (simulated devices, the
// Windows drivers, libusb) behind the usb host. The host owns handle values and dispatches
// each call to the provider that made the handle; providers keep their state private.
//
// Every operation returns a Win32 code (0 for success, kFailedWithoutCode below for a failure
// without a code) instead of setting the last error; a transfer that fails with 995 (aborted
// or cancelled) still reports the bytes it moved, as the Windows drivers do;
// the host turns that into the Win32 call's result and SetLastError. Operations may be called
// from any thread, concurrently, also on one device; each is synchronous and returns when the
// transfer has completed. A provider must fail transfers on a device that is gone with 1167
// (ERROR_DEVICE_NOT_CONNECTED), as the Windows drivers do.
#pragma once

#include <string>
#include <vector>

#include "usbhost/usbhost.h"

namespace travix::usbhost {

// An open device file or WinUSB interface. Providers derive their own handle state from it;
// the host frees it through IDeviceProvider::Close once no call is using it any more.
struct TProviderHandle {
  virtual ~TProviderHandle() = default;
};

class IDeviceProvider {
 public:
  virtual ~IDeviceProvider() = default;

  // Appends the interface paths of the present devices of one interface class, in the
  // provider's own stable order. Must not block on a transfer.
  virtual void ListInterfacePaths(const GUID& interfaceClass, std::vector<std::string>& paths) = 0;

  // Opens one of this provider's paths. Returns 2 when the path is not the provider's (the host
  // then asks the next one) or the device is gone, 32 for a sharing violation (share mode 0 is
  // exclusive, and an open while another exclusive open stands fails too).
  virtual DWORD Open(const char* path, DWORD desiredAccess, DWORD shareMode, DWORD flags,
                     TProviderHandle** handle) = 0;
  // Frees a handle made by Open or WinUsbInitialize. Never fails.
  virtual void Close(TProviderHandle* handle) = 0;
  // The handle's value was just closed: transfers still waiting on it end (995). Close follows
  // once the last of them has returned.
  virtual void CancelTransfers(TProviderHandle*) {}

  // CyUSB driver: IOCTL_CYUSB_CONTROL_TRANSFER and IOCTL_CYUSB_DATA_TRANSFER on a file handle,
  // with the 38-byte header as the driver expects it. *returned: bytes of the output buffer
  // written (control: header + data stage). IOCTL_CYUSB_ABORT_PIPE (one input byte, the
  // endpoint address) ends the transfers pending on that pipe as AbortPipe does. Other codes
  // give 1 (ERROR_INVALID_FUNCTION).
  virtual DWORD Ioctl(TProviderHandle* file, DWORD code, void* in, DWORD inSize, void* out,
                      DWORD outSize, DWORD* returned) = 0;

  // WinUSB on an interface handle made by WinUsbInitialize from a file handle.
  virtual DWORD WinUsbInitialize(TProviderHandle* file, TProviderHandle** interfaceHandle) = 0;
  virtual DWORD ControlTransfer(TProviderHandle* interfaceHandle, const WINUSB_SETUP_PACKET& setup,
                                UCHAR* buffer, ULONG length, ULONG* transferred) = 0;
  virtual DWORD GetDescriptor(TProviderHandle* interfaceHandle, UCHAR type, UCHAR index, USHORT language,
                              UCHAR* buffer, ULONG length, ULONG* transferred) = 0;
  virtual DWORD QueryInterfaceSettings(TProviderHandle* interfaceHandle, UCHAR alternateSetting,
                                       USB_INTERFACE_DESCRIPTOR* descriptor) = 0;
  virtual DWORD QueryPipe(TProviderHandle* interfaceHandle, UCHAR alternateSetting, UCHAR pipeIndex,
                          WINUSB_PIPE_INFORMATION* pipe) = 0;
  virtual DWORD ReadPipe(TProviderHandle* interfaceHandle, UCHAR pipeId, UCHAR* buffer, ULONG length,
                         ULONG* transferred) = 0;
  virtual DWORD WritePipe(TProviderHandle* interfaceHandle, UCHAR pipeId, const UCHAR* buffer, ULONG length,
                          ULONG* transferred) = 0;
  // WinUsb_AbortPipe: the transfers pending on the device's pipe, through any handle, end with
  // 995 and the bytes they had moved (a read keeps what it received). Returns without waiting
  // for them; transfers started afterwards are not affected.
  virtual DWORD AbortPipe(TProviderHandle*, UCHAR) { return ERROR_NOT_SUPPORTED; }
};

// A provider's way to say "the call failed and the system reported no code": the host returns
// failure with last error 0, as a driver may (the core turns that into 31).
constexpr DWORD kFailedWithoutCode = 0xFFFFFFFFu;

// The providers, asked in this order; built on first use and alive as long as the process:
// the simulated devices (always), then the platform's own (Windows drivers, or libusb).
IDeviceProvider* const* Providers(size_t* count);

// Defined by each provider unit.
IDeviceProvider* SimProvider();       // src/usbhost/sim
IDeviceProvider* PlatformProvider();  // src/usbhost/windows or src/usbhost/libusb; null when none is built

}  // namespace travix::usbhost
