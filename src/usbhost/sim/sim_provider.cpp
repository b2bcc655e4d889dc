// The simulated devices as a device provider of the usb host.
#include <algorithm>

#include "base/never_destroyed.h"
#include "protocol/identity_requests.h"
#include "usbhost/provider.h"
#include "sim/cyusb_driver.h"
#include "sim/registry.h"
#include "sim/transfer.h"

namespace travix::sim {

namespace {

// Named one by one: the library is compiled in batches of files, where a using-directive would
// reach the files after this one.
using usbhost::IDeviceProvider;
using usbhost::TProviderHandle;
using usbhost::USB_INTERFACE_DESCRIPTOR;
using usbhost::WINUSB_PIPE_INFORMATION;
using usbhost::WINUSB_SETUP_PACKET;
using usbhost::UsbdPipeTypeBulk;


// A file or WinUSB interface open on a device; it keeps the device alive.
struct TSimHandle : TProviderHandle {
  // Counts through the Device member, because the parameter has been moved from by then. The
  // destructor takes the count back.
  TSimHandle(TDeviceRef device, bool file, bool exclusive)
      : Device(std::move(device)), bFile(file), bExclusive(exclusive) {
    Device->OpenHandles.fetch_add(1);
  }
  ~TSimHandle() override { Device->OpenHandles.fetch_sub(1); }

  const TDeviceRef Device;
  // True for a handle made by Open, which took a share of the device; false for a WinUSB
  // interface, which took none and so has none to return in Close.
  const bool bFile;
  const bool bExclusive;
  // Set by CancelTransfers and not cleared again in this provider. Transfers are given its
  // address, so the handle has to outlive those that run on it.
  std::atomic<bool> bCancelled{false};
};

// The cast is unchecked: a handle must be one that this provider made.
TSimDevice& DeviceOf(TProviderHandle* handle) { return *static_cast<TSimHandle*>(handle)->Device; }

// Serves the provider calls from simulated devices. Open makes a file handle and WinUsbInitialize
// derives an interface handle from it; later calls reach the device through the handle they are
// given. Methods return a Win32 code, 0 for success, and leave the last error alone.
class TSimProvider final : public IDeviceProvider {
 public:
  void ListInterfacePaths(const GUID& interfaceClass, std::vector<std::string>& paths) override {
    ListPluggedPaths(interfaceClass, paths);
  }

  DWORD Open(const char* path, DWORD, DWORD shareMode, DWORD, TProviderHandle** handle) override {
    TDeviceRef device = FindPluggedDevice(path);
    if (!device) return ERROR_FILE_NOT_FOUND;
    std::lock_guard lock(device->Mutex);
    // Checked again under the lock, since the device can be unplugged between the lookup and this
    // point.
    if (device->IsUnplugged()) return ERROR_FILE_NOT_FOUND;
    bool bExclusive = false;
    // A refused open has taken no share, so returning without a handle leaves nothing to undo.
    if (DWORD result = device->Sharing.Open(shareMode, &bExclusive); result != 0) return result;
    *handle = new TSimHandle(device, true, bExclusive);
    return 0;
  }

  void Close(TProviderHandle* handle) override {
    auto* simHandle = static_cast<TSimHandle*>(handle);
    // The lock lives in this inner block so that it is released before the handle is deleted. The
    // handle may hold the last reference to the device, and unlocking a mutex that went away with
    // it would touch freed memory.
    if (simHandle->bFile) {
      TSimDevice& device = *simHandle->Device;
      std::lock_guard lock(device.Mutex);
      device.Sharing.Close(simHandle->bExclusive);
    }
    delete simHandle;
  }

  void CancelTransfers(TProviderHandle* handle) override {
    auto* simHandle = static_cast<TSimHandle*>(handle);
    // The flag goes up before the readers are woken; in the other order a reader could wake, find
    // it unset and wait again. It belongs to this handle alone, though the wake-up goes through
    // the shared device.
    simHandle->bCancelled.store(true, std::memory_order_release);
    std::lock_guard lock(simHandle->Device->Mutex);  // a read between its check and its wait sees it
    simHandle->Device->WakeReaders();
  }

  DWORD Ioctl(TProviderHandle* file, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
              DWORD* returned) override {
    TSimDevice& device = DeviceOf(file);
    *returned = 0;
    if (!device.bCyUsbDriver()) return ERROR_INVALID_FUNCTION;  // WinUSB knows no CyUSB codes
    return CyUsbIoctl(device, code, in, inSize, out, outSize, returned, &static_cast<TSimHandle*>(file)->bCancelled);
  }

  // The interface handle refers to the same device but has its own cancel flag and takes no share,
  // so it never conflicts with the file it came from.
  DWORD WinUsbInitialize(TProviderHandle* file, TProviderHandle** interfaceHandle) override {
    TSimDevice& device = DeviceOf(file);
    if (device.bCyUsbDriver()) return ERROR_INVALID_FUNCTION;
    if (device.IsUnplugged()) return ERROR_DEVICE_NOT_CONNECTED;
    *interfaceHandle = new TSimHandle(static_cast<TSimHandle*>(file)->Device, false, false);
    return 0;
  }

  DWORD ControlTransfer(TProviderHandle* interfaceHandle, const WINUSB_SETUP_PACKET& setup, UCHAR* buffer,
                        ULONG length, ULONG* transferred) override {
    uint32_t moved = 0;
    DWORD result = WinUsbControl(DeviceOf(interfaceHandle), setup, buffer, length, &moved);
    *transferred = moved;
    return result;
  }

  // Value carries the type in the high byte and the index in the low one: type 3, index 2 gives
  // 0x0302. The setup packet's length has 16 bits, so a larger buffer is capped: 70000 asks for
  // 65535 bytes, where a plain cast would ask for 4464.
  DWORD GetDescriptor(TProviderHandle* interfaceHandle, UCHAR type, UCHAR index, USHORT language, UCHAR* buffer,
                      ULONG length, ULONG* transferred) override {
    // WinUSB sends a standard GET_DESCRIPTOR for it.
    WINUSB_SETUP_PACKET setup{0x80, kGetDescriptorRequest, static_cast<USHORT>(type << 8 | index), language,
                              static_cast<USHORT>(std::min<ULONG>(length, 0xFFFF))};
    return ControlTransfer(interfaceHandle, setup, buffer, length, transferred);
  }

  // Setting 0 is the only one. Its endpoint count comes from the same list that QueryPipe indexes,
  // so a caller can use it as the bound for pipeIndex.
  DWORD QueryInterfaceSettings(TProviderHandle* interfaceHandle, UCHAR alternateSetting,
                               USB_INTERFACE_DESCRIPTOR* descriptor) override {
    TSimDevice& device = DeviceOf(interfaceHandle);
    if (device.IsUnplugged()) return ERROR_DEVICE_NOT_CONNECTED;
    if (alternateSetting != 0) return ERROR_NO_MORE_ITEMS;
    *descriptor = {9, 4, 0, 0, static_cast<UCHAR>(device.BulkEndpoints.size()), 0xFF, 0xFF, 0xFF, 0};
    return 0;
  }

  DWORD QueryPipe(TProviderHandle* interfaceHandle, UCHAR alternateSetting, UCHAR pipeIndex,
                  WINUSB_PIPE_INFORMATION* pipe) override {
    TSimDevice& device = DeviceOf(interfaceHandle);
    if (device.IsUnplugged()) return ERROR_DEVICE_NOT_CONNECTED;
    // With two bulk endpoints, indexes 0 and 1 succeed and 2 gives ERROR_NO_MORE_ITEMS.
    if (alternateSetting != 0 || pipeIndex >= device.BulkEndpoints.size()) return ERROR_NO_MORE_ITEMS;
    *pipe = {UsbdPipeTypeBulk, device.BulkEndpoints[pipeIndex], 512, 0};
    return 0;
  }

  DWORD ReadPipe(TProviderHandle* interfaceHandle, UCHAR pipeId, UCHAR* buffer, ULONG length,
                 ULONG* transferred) override {
    return PipeTransfer(interfaceHandle, pipeId, true, buffer, length, transferred);
  }

  DWORD WritePipe(TProviderHandle* interfaceHandle, UCHAR pipeId, const UCHAR* buffer, ULONG length,
                  ULONG* transferred) override {
    // The device only reads an OUT transfer's data.
    return PipeTransfer(interfaceHandle, pipeId, false, const_cast<UCHAR*>(buffer), length, transferred);
  }

  DWORD AbortPipe(TProviderHandle* interfaceHandle, UCHAR pipeId) override {
    return AbortBulkPipe(DeviceOf(interfaceHandle), pipeId);
  }

 private:
  // Common path of ReadPipe and WritePipe: it describes the transfer, has RunTransfer carry it
  // out, and reports the bytes moved whether or not that succeeded.
  static DWORD PipeTransfer(TProviderHandle* interfaceHandle, UCHAR pipeId, bool bRead, UCHAR* buffer,
                            ULONG length, ULONG* transferred) {
    TSimDevice& device = DeviceOf(interfaceHandle);
    TTransfer transfer;
    transfer.Kind = tkBulk;
    transfer.PipeId = pipeId;
    transfer.Data = buffer;
    transfer.Length = length;
    transfer.pCancelled = &static_cast<TSimHandle*>(interfaceHandle)->bCancelled;
    // The pipe must exist and its direction bit must match the call: 0x81 fits a read, while a
    // write to it is refused.
    bool bPipeFits = device.HasBulkEndpoint(pipeId) && ((pipeId & 0x80) != 0) == bRead;
    // A misfit is not returned from here; the transfer is marked and still handed to RunTransfer,
    // which gives the result. A null buffer is accepted when the length is 0, as a zero-length
    // transfer has no data.
    if (!bPipeFits || (!buffer && length > 0)) transfer.Rejected = ERROR_INVALID_PARAMETER;
    uint32_t moved = 0;
    DWORD result = RunTransfer(device, transfer, &moved);
    *transferred = moved;
    return result;
  }
};

}  // namespace

}  // namespace travix::sim

namespace travix::usbhost {

// Each call gives the same instance, which is never destroyed, so handles can still be closed
// through it during exit. The caller does not own it.
IDeviceProvider* SimProvider() {
  return &NeverDestroyed<sim::TSimProvider>();
}

}  // namespace travix::usbhost
