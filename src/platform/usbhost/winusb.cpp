// The module "WinUSB.dll" as the library binds it, and the eight WinUsb_* functions, which
// dispatch to the provider that made the interface handle.
#include <atomic>
#include <cstring>

#include "platform/usbhost/completion.h"
#include "platform/usbhost/handle_table.h"
#include "platform/usbhost/usbhost.h"

namespace travix::usbhost {

namespace {

// Only LoadLibraryW reads this flag. Clearing it makes later loads fail, while a module handle
// already obtained still resolves names and the WinUsb_* functions keep working.
constinit std::atomic<bool> gWinUsbAvailable{true};
constinit char gWinUsbModule = 0;  // its address is the module handle

// Windows appends ".dll" to a name without extension and compares names without case.
bool IsWinUsbName(LPCWSTR name) {
  // The name must not be null; LoadLibraryW checks that before calling.
  static constexpr char kName[] = "winusb.dll";
  size_t i = 0;
  for (; name[i] != 0; ++i) {
    wchar_t c = name[i];
    // Folding only ASCII letters is enough, since kName holds nothing else.
    if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a';
    // The length test comes first so that kName is never read past its end. sizeof counts the
    // terminator, so the limit is 10: "winusb.dllx" is refused at i = 10.
    if (i >= sizeof(kName) - 1 || c != static_cast<wchar_t>(kName[i])) return false;
  }
  // Reaching the end means every character matched, so only the length is left to judge: 10 is the
  // full "winusb.dll", 6 the bare "winusb". A partial name such as "winusb.dl" stops at 9 and is
  // refused.
  return i == sizeof(kName) - 1 || i == 6;
}

struct TProcEntry {
  const char* name;
  FARPROC proc;
};

// GetProcAddress finds a function only if it is listed here. The cast drops the signature, so a
// caller must cast the pointer back to the function's exact type, calling convention included,
// before calling it.
const TProcEntry kProcs[] = {
    {"WinUsb_Initialize", reinterpret_cast<FARPROC>(&WinUsb_Initialize)},
    {"WinUsb_Free", reinterpret_cast<FARPROC>(&WinUsb_Free)},
    {"WinUsb_ControlTransfer", reinterpret_cast<FARPROC>(&WinUsb_ControlTransfer)},
    {"WinUsb_GetDescriptor", reinterpret_cast<FARPROC>(&WinUsb_GetDescriptor)},
    {"WinUsb_QueryInterfaceSettings", reinterpret_cast<FARPROC>(&WinUsb_QueryInterfaceSettings)},
    {"WinUsb_QueryPipe", reinterpret_cast<FARPROC>(&WinUsb_QueryPipe)},
    {"WinUsb_WritePipe", reinterpret_cast<FARPROC>(&WinUsb_WritePipe)},
    {"WinUsb_ReadPipe", reinterpret_cast<FARPROC>(&WinUsb_ReadPipe)},
};

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

}  // namespace

void SetWinUsbAvailable(bool available) { gWinUsbAvailable.store(available); }

HMODULE LoadLibraryW(LPCWSTR name) {
  // A null name, another module's name and a cleared flag all give the same error, so a caller
  // cannot tell them apart.
  if (!name || !IsWinUsbName(name) || !gWinUsbAvailable.load()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Nothing is loaded or counted: every successful call returns this same address.
  return reinterpret_cast<HMODULE>(&gWinUsbModule);  // HMODULE is a distinct pointer type on Windows
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (module != reinterpret_cast<HMODULE>(&gWinUsbModule)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Names below 0x10000 are ordinals; the library binds by name only.
  if (name && reinterpret_cast<uintptr_t>(name) > 0xFFFF) {
    // The comparison is case-sensitive, unlike that of the module name. An unlisted name falls
    // through to the same error as a null name or an ordinal.
    for (const TProcEntry& entry : kProcs)
      if (std::strcmp(entry.name, name) == 0) return entry.proc;
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

BOOL WINAPI WinUsb_Initialize(HANDLE deviceFile, WINUSB_INTERFACE_HANDLE* interfaceHandle) {
  THandleUse file(deviceFile, THandleKind::hkFile);
  if (!file) return Fail(ERROR_INVALID_HANDLE);
  if (!interfaceHandle) return Fail(ERROR_INVALID_PARAMETER);
  TProviderHandle* handle = nullptr;
  DWORD code = file.Provider()->WinUsbInitialize(file.Handle(), &handle);
  if (code != 0) return CompleteRequest(code, 0, nullptr, nullptr);
  // The caller receives the registered value, not the provider's handle. Registering it with its
  // provider and kind lets the other WinUsb_* functions find where to dispatch.
  void* value = RegisterHandle(file.Provider(), handle, THandleKind::hkInterface);
  if (!value) {
    // Without a registered value nobody else could reach the provider's new handle, so it is
    // closed here or it would leak. The caller's variable is written only on success.
    file.Provider()->Close(handle);
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  *interfaceHandle = value;
  return TRUE;
}

BOOL WINAPI WinUsb_Free(WINUSB_INTERFACE_HANDLE interfaceHandle) {
  // The kind must match too: a device file handle is refused here.
  if (UnregisterHandle(interfaceHandle, THandleKind::hkInterface)) return TRUE;
  return Fail(ERROR_INVALID_HANDLE);
}

BOOL WINAPI WinUsb_ControlTransfer(WINUSB_INTERFACE_HANDLE interfaceHandle, WINUSB_SETUP_PACKET setup,
                                   UCHAR* buffer, ULONG bufferLength, PULONG lengthTransferred,
                                   LPOVERLAPPED overlapped) {
  THandleUse use(interfaceHandle, THandleKind::hkInterface);
  if (!use) return Fail(ERROR_INVALID_HANDLE);
  // A local count gives the provider a valid place to write even when the caller passes no
  // lengthTransferred.
  ULONG transferred = 0;
  DWORD code = use.Provider()->ControlTransfer(use.Handle(), setup, buffer, bufferLength, &transferred);
  // The provider never sees the OVERLAPPED: its call has already returned a code and a count when
  // CompleteRequest reports them to the caller.
  return CompleteRequest(code, transferred, lengthTransferred, overlapped);
}

BOOL WINAPI WinUsb_GetDescriptor(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR descriptorType, UCHAR index,
                                 USHORT languageId, UCHAR* buffer, ULONG bufferLength, PULONG lengthTransferred) {
  THandleUse use(interfaceHandle, THandleKind::hkInterface);
  if (!use) return Fail(ERROR_INVALID_HANDLE);
  ULONG transferred = 0;
  DWORD code = use.Provider()->GetDescriptor(use.Handle(), descriptorType, index, languageId, buffer,
                                             bufferLength, &transferred);
  return CompleteRequest(code, transferred, lengthTransferred, nullptr);
}

BOOL WINAPI WinUsb_QueryInterfaceSettings(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR alternateSetting,
                                          USB_INTERFACE_DESCRIPTOR* descriptor) {
  THandleUse use(interfaceHandle, THandleKind::hkInterface);
  if (!use) return Fail(ERROR_INVALID_HANDLE);
  // The handle is checked first, so a bad handle together with a null descriptor reports
  // ERROR_INVALID_HANDLE.
  if (!descriptor) return Fail(ERROR_INVALID_PARAMETER);
  DWORD code = use.Provider()->QueryInterfaceSettings(use.Handle(), alternateSetting, descriptor);
  return CompleteRequest(code, 0, nullptr, nullptr);
}

BOOL WINAPI WinUsb_QueryPipe(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR alternateSetting, UCHAR pipeIndex,
                             WINUSB_PIPE_INFORMATION* pipeInformation) {
  THandleUse use(interfaceHandle, THandleKind::hkInterface);
  if (!use) return Fail(ERROR_INVALID_HANDLE);
  if (!pipeInformation) return Fail(ERROR_INVALID_PARAMETER);
  DWORD code = use.Provider()->QueryPipe(use.Handle(), alternateSetting, pipeIndex, pipeInformation);
  return CompleteRequest(code, 0, nullptr, nullptr);
}

BOOL WINAPI WinUsb_WritePipe(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR pipeId, UCHAR* buffer,
                             ULONG bufferLength, PULONG lengthTransferred, LPOVERLAPPED overlapped) {
  THandleUse use(interfaceHandle, THandleKind::hkInterface);
  if (!use) return Fail(ERROR_INVALID_HANDLE);
  ULONG transferred = 0;
  // The pipe id, buffer and length go to the provider unchecked, so judging them is left to it.
  DWORD code = use.Provider()->WritePipe(use.Handle(), pipeId, buffer, bufferLength, &transferred);
  return CompleteRequest(code, transferred, lengthTransferred, overlapped);
}

BOOL WINAPI WinUsb_ReadPipe(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR pipeId, UCHAR* buffer,
                            ULONG bufferLength, PULONG lengthTransferred, LPOVERLAPPED overlapped) {
  THandleUse use(interfaceHandle, THandleKind::hkInterface);
  if (!use) return Fail(ERROR_INVALID_HANDLE);
  ULONG transferred = 0;
  DWORD code = use.Provider()->ReadPipe(use.Handle(), pipeId, buffer, bufferLength, &transferred);
  return CompleteRequest(code, transferred, lengthTransferred, overlapped);
}

}  // namespace travix::usbhost
