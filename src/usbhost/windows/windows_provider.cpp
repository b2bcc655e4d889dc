// The Windows device provider: real devices through the system's own calls. SetupAPI lists
// the interface paths, CreateFileA opens them, the CyUSB driver is reached with DeviceIoControl
// and the WinUSB driver through WinUSB.dll, bound at run time so the DLL also loads on systems
// without it. Every result is the system's Win32 code, passed on unchanged.
#include "base/never_destroyed.h"
#include "usbhost/provider.h"

#include <setupapi.h>
#include <winusb.h>

#include <cstddef>
#include <new>

#include "usbhost/interface_guids.h"
#include "os/thread/thread_exit.h"

namespace travix::usbhost {
namespace {

// The host's structures cross into the system unchanged, so they must match the system's.
static_assert(sizeof(WINUSB_SETUP_PACKET) == sizeof(::WINUSB_SETUP_PACKET) && sizeof(WINUSB_SETUP_PACKET) == 8);
static_assert(offsetof(WINUSB_SETUP_PACKET, Length) == offsetof(::WINUSB_SETUP_PACKET, Length));
static_assert(sizeof(USB_INTERFACE_DESCRIPTOR) == sizeof(::USB_INTERFACE_DESCRIPTOR));
static_assert(offsetof(USB_INTERFACE_DESCRIPTOR, iInterface) == offsetof(::USB_INTERFACE_DESCRIPTOR, iInterface));
static_assert(sizeof(WINUSB_PIPE_INFORMATION) == sizeof(::WINUSB_PIPE_INFORMATION));
static_assert(offsetof(WINUSB_PIPE_INFORMATION, PipeId) == offsetof(::WINUSB_PIPE_INFORMATION, PipeId));
static_assert(offsetof(WINUSB_PIPE_INFORMATION, MaximumPacketSize) ==
              offsetof(::WINUSB_PIPE_INFORMATION, MaximumPacketSize));
static_assert(offsetof(WINUSB_PIPE_INFORMATION, Interval) == offsetof(::WINUSB_PIPE_INFORMATION, Interval));
static_assert(sizeof(USBD_PIPE_TYPE) == sizeof(::USBD_PIPE_TYPE));
// SetupAPI checks cbSize exactly: 5 on 32-bit (packed), 8 on 64-bit.
static_assert(sizeof(::SP_DEVICE_INTERFACE_DETAIL_DATA_A) == (sizeof(void*) == 4 ? 5 : 8));

// The system's result of a failed call; a failure with no code is reported as such.
DWORD LastErrorCode() {
  const DWORD error = ::GetLastError();
  return error != ERROR_SUCCESS ? error : kFailedWithoutCode;
}

// ---- WinUSB.dll --------------------------------------------------------------------------------

struct TWinUsbApi {
  bool available = false;
  BOOL(WINAPI* Initialize)(HANDLE, WINUSB_INTERFACE_HANDLE*) = nullptr;
  BOOL(WINAPI* Free)(WINUSB_INTERFACE_HANDLE) = nullptr;
  BOOL(WINAPI* ControlTransfer)(WINUSB_INTERFACE_HANDLE, WINUSB_SETUP_PACKET, UCHAR*, ULONG, PULONG,
                                LPOVERLAPPED) = nullptr;
  BOOL(WINAPI* GetDescriptor)(WINUSB_INTERFACE_HANDLE, UCHAR, UCHAR, USHORT, UCHAR*, ULONG, PULONG) = nullptr;
  BOOL(WINAPI* QueryInterfaceSettings)(WINUSB_INTERFACE_HANDLE, UCHAR, USB_INTERFACE_DESCRIPTOR*) = nullptr;
  BOOL(WINAPI* QueryPipe)(WINUSB_INTERFACE_HANDLE, UCHAR, UCHAR, WINUSB_PIPE_INFORMATION*) = nullptr;
  BOOL(WINAPI* WritePipe)(WINUSB_INTERFACE_HANDLE, UCHAR, UCHAR*, ULONG, PULONG, LPOVERLAPPED) = nullptr;
  BOOL(WINAPI* ReadPipe)(WINUSB_INTERFACE_HANDLE, UCHAR, UCHAR*, ULONG, PULONG, LPOVERLAPPED) = nullptr;
  BOOL(WINAPI* AbortPipe)(WINUSB_INTERFACE_HANDLE, UCHAR) = nullptr;  // optional
};

template <class TFunction>
bool Resolve(HMODULE module, const char* name, TFunction& function) {
  const FARPROC address = ::GetProcAddress(module, name);
  // Through void(*)(), the cast GCC accepts between unrelated function pointer types.
  function = reinterpret_cast<TFunction>(reinterpret_cast<void (*)()>(address));
  return address != nullptr;
}

TWinUsbApi BindWinUsb() {
  TWinUsbApi api;
  // From the system directory only, so a WinUSB.dll beside the application is never picked up;
  // systems whose loader lacks that flag (87) search by name.
  HMODULE module = ::LoadLibraryExW(L"WinUSB.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr && ::GetLastError() == ERROR_INVALID_PARAMETER) module = ::LoadLibraryW(L"WinUSB.dll");
  if (module == nullptr) return api;
  // The module stays loaded for the life of the process: handles may outlive any user.
  api.available = Resolve(module, "WinUsb_Initialize", api.Initialize) &&
                  Resolve(module, "WinUsb_Free", api.Free) &&
                  Resolve(module, "WinUsb_ControlTransfer", api.ControlTransfer) &&
                  Resolve(module, "WinUsb_GetDescriptor", api.GetDescriptor) &&
                  Resolve(module, "WinUsb_QueryInterfaceSettings", api.QueryInterfaceSettings) &&
                  Resolve(module, "WinUsb_QueryPipe", api.QueryPipe) &&
                  Resolve(module, "WinUsb_WritePipe", api.WritePipe) &&
                  Resolve(module, "WinUsb_ReadPipe", api.ReadPipe);
  Resolve(module, "WinUsb_AbortPipe", api.AbortPipe);
  return api;
}

// Bound once for the process, on first use (the library's load-time enumeration).
const TWinUsbApi& WinUsb() {
  static const TWinUsbApi api = BindWinUsb();
  return api;
}

// ---- handles -----------------------------------------------------------------------------------

struct TWindowsHandle : TProviderHandle {
  enum class TKind { File, WinUsbInterface };
  explicit TWindowsHandle(TKind kind) : kind(kind) {}
  const TKind kind;
};

struct TDeviceFile final : TWindowsHandle {
  explicit TDeviceFile(HANDLE file) : TWindowsHandle(TKind::File), file(file) {}
  ~TDeviceFile() override { ::CloseHandle(file); }
  const HANDLE file;
};

struct TWinUsbInterface final : TWindowsHandle {
  TWinUsbInterface(WINUSB_INTERFACE_HANDLE handle, HANDLE file)
      : TWindowsHandle(TKind::WinUsbInterface), handle(handle), file(file) {}
  ~TWinUsbInterface() override { WinUsb().Free(handle); }
  const WINUSB_INTERFACE_HANDLE handle;
  const HANDLE file;  // the device file it was made from, for GetOverlappedResult
};

// The host hands a provider only the handles it made; the tag tells files from interfaces.
TDeviceFile* AsFile(TProviderHandle* handle) {
  auto* own = static_cast<TWindowsHandle*>(handle);
  return own != nullptr && own->kind == TWindowsHandle::TKind::File ? static_cast<TDeviceFile*>(own) : nullptr;
}

TWinUsbInterface* AsInterface(TProviderHandle* handle) {
  auto* own = static_cast<TWindowsHandle*>(handle);
  return own != nullptr && own->kind == TWindowsHandle::TKind::WinUsbInterface
             ? static_cast<TWinUsbInterface*>(own)
             : nullptr;
}

// ---- overlapped transfers ----------------------------------------------------------------------

// One manual-reset event per thread, made on the thread's first transfer and closed when the
// thread ends: a thread runs one transfer at a time, and a transfer then allocates nothing.
class TThreadEvent {
 public:
  TThreadEvent() = default;
  TThreadEvent(const TThreadEvent&) = delete;
  TThreadEvent& operator=(const TThreadEvent&) = delete;
  ~TThreadEvent() {
    if (event_ != nullptr) ::CloseHandle(event_);
  }
  HANDLE Get() {
    if (event_ == nullptr) event_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event_;
  }

 private:
  HANDLE event_ = nullptr;
};

constinit TThreadKey transferEventKey;

// Starts a call on an overlapped device handle and waits for its end: such a handle accepts no
// call without an OVERLAPPED, and the provider's operations are synchronous.
template <class TStart>
DWORD RunOverlapped(HANDLE file, DWORD* transferred, TStart start) {
  *transferred = 0;
  OVERLAPPED overlapped{};
  overlapped.hEvent = PerThread<TThreadEvent>(transferEventKey).Get();
  if (overlapped.hEvent == nullptr) return LastErrorCode();
  if (!start(&overlapped)) {
    const DWORD error = LastErrorCode();
    if (error != ERROR_IO_PENDING) return error;  // refused before it started
  }
  DWORD done = 0;
  const BOOL ok = ::GetOverlappedResult(file, &overlapped, &done, TRUE);
  const DWORD result = ok ? ERROR_SUCCESS : LastErrorCode();
  *transferred = done;
  return result;
}

// ---- the provider ------------------------------------------------------------------------------

// Paths in the system's device namespace (\\?\ or \\.\); a file name is not ours.
bool IsDevicePath(const char* path) {
  return path != nullptr && path[0] == '\\' && path[1] == '\\' && (path[2] == '?' || path[2] == '.') &&
         path[3] == '\\';
}

// Frees a SetupAPI information set however the listing ends.
class TDeviceInfoSet {
 public:
  explicit TDeviceInfoSet(::HDEVINFO set) : set_(set) {}
  TDeviceInfoSet(const TDeviceInfoSet&) = delete;
  TDeviceInfoSet& operator=(const TDeviceInfoSet&) = delete;
  ~TDeviceInfoSet() {
    if (valid()) ::SetupDiDestroyDeviceInfoList(set_);
  }
  bool valid() const { return set_ != INVALID_HANDLE_VALUE; }
  ::HDEVINFO get() const { return set_; }

 private:
  ::HDEVINFO set_;
};

class TWindowsProvider final : public IDeviceProvider {
 public:
  void ListInterfacePaths(const GUID& interfaceClass, std::vector<std::string>& paths) override {
    // A WinUSB device is of no use without WinUSB.dll: leave it out, as if absent.
    if (SameGuid(interfaceClass, WinUsbInterfaceGuid) && !WinUsb().available) return;

    TDeviceInfoSet set(
        ::SetupDiGetClassDevsA(&interfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.valid()) return;
    std::vector<DWORD> detailBuffer;  // DWORDs: the detail structure starts with one
    for (DWORD member = 0;; ++member) {
      ::SP_DEVICE_INTERFACE_DATA data{};
      data.cbSize = sizeof data;
      // Ends past the last member (259); any other failure ends the listing as well.
      if (!::SetupDiEnumDeviceInterfaces(set.get(), nullptr, &interfaceClass, member, &data)) break;

      DWORD required = 0;
      if (::SetupDiGetDeviceInterfaceDetailA(set.get(), &data, nullptr, 0, &required, nullptr) ||
          ::GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
          required <= offsetof(::SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath))
        continue;  // the interface went away in between
      detailBuffer.assign((required + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
      auto* detail = reinterpret_cast<::SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(detailBuffer.data());
      detail->cbSize = sizeof(::SP_DEVICE_INTERFACE_DETAIL_DATA_A);
      if (!::SetupDiGetDeviceInterfaceDetailA(set.get(), &data, detail, required, nullptr, nullptr)) continue;
      // Bounded by the buffer in case the system did not terminate the path.
      const char* path = detail->DevicePath;
      const size_t room = required - offsetof(::SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
      size_t length = 0;
      while (length < room && path[length] != '\0') ++length;
      paths.emplace_back(path, length);
    }
  }

  DWORD Open(const char* path, DWORD desiredAccess, DWORD shareMode, DWORD flags,
             TProviderHandle** handle) override {
    *handle = nullptr;
    if (!IsDevicePath(path)) return ERROR_FILE_NOT_FOUND;
    // Always overlapped: a handle without it runs one call at a time, and the host lets several
    // threads transfer on one device at once. Every operation here waits for its transfer.
    HANDLE file = ::CreateFileA(path, desiredAccess, shareMode, nullptr, OPEN_EXISTING,
                                flags | FILE_FLAG_OVERLAPPED, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = LastErrorCode();
      // A path under a directory that does not exist is just as unknown.
      return error == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : error;
    }
    auto* own = new (std::nothrow) TDeviceFile(file);
    if (own == nullptr) {
      ::CloseHandle(file);
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    *handle = own;
    return ERROR_SUCCESS;
  }

  void Close(TProviderHandle* handle) override { delete handle; }

  // A closed value must not stay pinned behind a read only the device could end: its transfers
  // are cancelled (995), as the system does when the last handle of a file goes.
  void CancelTransfers(TProviderHandle* handle) override {
    if (TDeviceFile* device = AsFile(handle)) ::CancelIoEx(device->file, nullptr);
    if (TWinUsbInterface* usb = AsInterface(handle)) ::CancelIoEx(usb->file, nullptr);
  }

  DWORD Ioctl(TProviderHandle* file, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
              DWORD* returned) override {
    DWORD ignored = 0;
    DWORD* count = returned != nullptr ? returned : &ignored;
    *count = 0;
    // Only the CyUSB driver's two transfers and its pipe abort: no other control code reaches a
    // device from here.
    if (code != IOCTL_CYUSB_CONTROL_TRANSFER && code != IOCTL_CYUSB_DATA_TRANSFER && code != IOCTL_CYUSB_ABORT_PIPE)
      return ERROR_INVALID_FUNCTION;
    TDeviceFile* device = AsFile(file);
    if (device == nullptr) return ERROR_INVALID_HANDLE;
    return RunOverlapped(device->file, count, [&](LPOVERLAPPED overlapped) {
      return ::DeviceIoControl(device->file, code, in, inSize, out, outSize, nullptr, overlapped);
    });
  }

  DWORD WinUsbInitialize(TProviderHandle* file, TProviderHandle** interfaceHandle) override {
    *interfaceHandle = nullptr;
    const TWinUsbApi& api = WinUsb();
    if (!api.available) return ERROR_NOT_SUPPORTED;
    TDeviceFile* device = AsFile(file);
    if (device == nullptr) return ERROR_INVALID_HANDLE;
    WINUSB_INTERFACE_HANDLE handle = nullptr;
    if (!api.Initialize(device->file, &handle)) return LastErrorCode();
    auto* own = new (std::nothrow) TWinUsbInterface(handle, device->file);
    if (own == nullptr) {
      api.Free(handle);
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    *interfaceHandle = own;
    return ERROR_SUCCESS;
  }

  DWORD ControlTransfer(TProviderHandle* interfaceHandle, const WINUSB_SETUP_PACKET& setup, UCHAR* buffer,
                        ULONG length, ULONG* transferred) override {
    return PipeTransfer(interfaceHandle, transferred,
                        [&](const TWinUsbApi& api, WINUSB_INTERFACE_HANDLE usb, PULONG sink, LPOVERLAPPED overlapped) {
      return api.ControlTransfer(usb, setup, buffer, length, sink, overlapped);
    });
  }

  DWORD GetDescriptor(TProviderHandle* interfaceHandle, UCHAR type, UCHAR index, USHORT language, UCHAR* buffer,
                      ULONG length, ULONG* transferred) override {
    ULONG ignored = 0;
    ULONG* count = transferred != nullptr ? transferred : &ignored;
    *count = 0;
    return InterfaceCall(interfaceHandle, [&](const TWinUsbApi& api, WINUSB_INTERFACE_HANDLE usb) {
      return api.GetDescriptor(usb, type, index, language, buffer, length, count);
    });
  }

  DWORD QueryInterfaceSettings(TProviderHandle* interfaceHandle, UCHAR alternateSetting,
                               USB_INTERFACE_DESCRIPTOR* descriptor) override {
    return InterfaceCall(interfaceHandle, [&](const TWinUsbApi& api, WINUSB_INTERFACE_HANDLE usb) {
      return api.QueryInterfaceSettings(usb, alternateSetting, descriptor);
    });
  }

  DWORD QueryPipe(TProviderHandle* interfaceHandle, UCHAR alternateSetting, UCHAR pipeIndex,
                  WINUSB_PIPE_INFORMATION* pipe) override {
    return InterfaceCall(interfaceHandle, [&](const TWinUsbApi& api, WINUSB_INTERFACE_HANDLE usb) {
      return api.QueryPipe(usb, alternateSetting, pipeIndex, pipe);
    });
  }

  DWORD ReadPipe(TProviderHandle* interfaceHandle, UCHAR pipeId, UCHAR* buffer, ULONG length,
                 ULONG* transferred) override {
    return PipeTransfer(interfaceHandle, transferred,
                        [&](const TWinUsbApi& api, WINUSB_INTERFACE_HANDLE usb, PULONG sink, LPOVERLAPPED overlapped) {
      return api.ReadPipe(usb, pipeId, buffer, length, sink, overlapped);
    });
  }

  DWORD WritePipe(TProviderHandle* interfaceHandle, UCHAR pipeId, const UCHAR* buffer, ULONG length,
                  ULONG* transferred) override {
    return PipeTransfer(interfaceHandle, transferred,
                        [&](const TWinUsbApi& api, WINUSB_INTERFACE_HANDLE usb, PULONG sink, LPOVERLAPPED overlapped) {
      // WinUSB only reads the buffer; its prototype just lacks the const.
      return api.WritePipe(usb, pipeId, const_cast<UCHAR*>(buffer), length, sink, overlapped);
    });
  }

  // Ends the pipe's pending reads with ERROR_OPERATION_ABORTED and what they had transferred.
  DWORD AbortPipe(TProviderHandle* interfaceHandle, UCHAR pipeId) override {
    if (!WinUsb().AbortPipe) return ERROR_NOT_SUPPORTED;
    return InterfaceCall(interfaceHandle, [&](const TWinUsbApi& api, WINUSB_INTERFACE_HANDLE usb) {
      return api.AbortPipe(usb, pipeId);
    });
  }

 private:
  // The WinUSB calls that complete at once (they take no OVERLAPPED).
  template <class TCall>
  static DWORD InterfaceCall(TProviderHandle* interfaceHandle, TCall call) {
    const TWinUsbApi& api = WinUsb();
    if (!api.available) return ERROR_NOT_SUPPORTED;
    TWinUsbInterface* usb = AsInterface(interfaceHandle);
    if (usb == nullptr) return ERROR_INVALID_HANDLE;
    return call(api, usb->handle) ? ERROR_SUCCESS : LastErrorCode();
  }

  // The WinUSB calls that take an OVERLAPPED: started on the interface, completed on its file.
  template <class TStart>
  static DWORD PipeTransfer(TProviderHandle* interfaceHandle, ULONG* transferred, TStart start) {
    static_assert(sizeof(ULONG) == sizeof(DWORD));
    ULONG ignored = 0;
    ULONG* count = transferred != nullptr ? transferred : &ignored;
    *count = 0;
    const TWinUsbApi& api = WinUsb();
    if (!api.available) return ERROR_NOT_SUPPORTED;
    TWinUsbInterface* usb = AsInterface(interfaceHandle);
    if (usb == nullptr) return ERROR_INVALID_HANDLE;
    // The count the call itself reports is only valid when it completes at once; the real one
    // comes from GetOverlappedResult. The sink outlives the transfer, which is waited for.
    ULONG sink = 0;
    DWORD done = 0;
    const DWORD result = RunOverlapped(usb->file, &done, [&](LPOVERLAPPED overlapped) {
      return start(api, usb->handle, &sink, overlapped);
    });
    *count = done;
    return result;
  }
};

}  // namespace

IDeviceProvider* PlatformProvider() {
  // The host may reach it from other objects' destructors at process exit.
  return &NeverDestroyed<TWindowsProvider>();
}

}  // namespace travix::usbhost
