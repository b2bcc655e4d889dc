// The module "WinUSB.dll" as the library binds it, and the WinUsb_* functions, which
// dispatch to the provider that made the interface handle.
#include <atomic>
#include <cstring>

#include "usbhost/completion.h"
#include "usbhost/handle_table.h"
#include "usbhost/usbhost.h"

namespace travix::usbhost {

namespace {

// Checked only when LoadLibraryW runs. Clearing it makes later loads fail but does not withdraw a
// module handle already given out, since GetProcAddress and the WinUsb_* functions do not look at
// it. constinit gives it its value before any dynamic initialisation, because the first load may
// come from another unit's static initialiser.
constinit std::atomic<bool> gWinUsbAvailable{true};
constinit char gWinUsbModule = 0;  // its address is the module handle

// Windows appends ".dll" to a name without extension and compares names without case.
bool IsWinUsbName(LPCWSTR name) {
  // Ten characters, so sizeof(kName) - 1 is 10, the index at which a full match ends.
  static constexpr char kName[] = "winusb.dll";
  size_t i = 0;
  for (; name[i] != 0; ++i) {
    wchar_t c = name[i];
    if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a';
    // The length test must come first: it stops a longer name such as "winusb.dllx" at i = 10,
    // before the terminator of kName is taken for a character to compare.
    if (i >= sizeof(kName) - 1 || c != static_cast<wchar_t>(kName[i])) return false;
  }
  // The loop ends with i equal to the name's length, every character matched so far. 10 is the
  // full name and 6 is "winusb" without extension; other prefixes, such as "winusb." with 7 or the
  // empty name with 0, are refused.
  return i == sizeof(kName) - 1 || i == 6;
}

// Through void (*)(), the type GCC lets any function pointer pass through.
template <typename TFunction>
FARPROC Proc(TFunction* function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

FARPROC FindProc(const char* name) {
  struct TProcEntry {
    const char* name;
    FARPROC proc;
  };
  // Built on first use: the first export call, which binds, may come from another unit's static
  // initialisation, and a table at namespace scope made with casts would not be ready for it.
  static const TProcEntry kProcs[] = {
      {"WinUsb_Initialize", Proc(&WinUsb_Initialize)},
      {"WinUsb_Free", Proc(&WinUsb_Free)},
      {"WinUsb_ControlTransfer", Proc(&WinUsb_ControlTransfer)},
      {"WinUsb_GetDescriptor", Proc(&WinUsb_GetDescriptor)},
      {"WinUsb_QueryInterfaceSettings", Proc(&WinUsb_QueryInterfaceSettings)},
      {"WinUsb_QueryPipe", Proc(&WinUsb_QueryPipe)},
      {"WinUsb_WritePipe", Proc(&WinUsb_WritePipe)},
      {"WinUsb_ReadPipe", Proc(&WinUsb_ReadPipe)},
      {"WinUsb_AbortPipe", Proc(&WinUsb_AbortPipe)},
  };
  // The comparison is exact, case included, as export names are on Windows.
  for (const TProcEntry& entry : kProcs)
    if (std::strcmp(entry.name, name) == 0) return entry.proc;
  return nullptr;
}

// Lets a refusal be a single return statement: the code is set as the last error and FALSE is the
// result.
BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

}  // namespace

void SetWinUsbAvailable(bool available) { gWinUsbAvailable.store(available); }

// A null name, another module's name and a cleared flag all give the same error. Each success
// returns the same handle and counts no references.
HMODULE LoadLibraryW(LPCWSTR name) {
  if (!name || !IsWinUsbName(name) || !gWinUsbAvailable.load()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HMODULE>(&gWinUsbModule);  // HMODULE is a distinct pointer type on Windows
}

// Accepts only the handle LoadLibraryW gives out. An ordinal is sorted out by its value before
// FindProc reads it as a string, because it is no readable address.
FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (module != reinterpret_cast<HMODULE>(&gWinUsbModule)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Names below 0x10000 are ordinals; the library binds by name only.
  FARPROC proc = name && reinterpret_cast<uintptr_t>(name) > 0xFFFF ? FindProc(name) : nullptr;
  if (!proc) SetLastError(ERROR_PROC_NOT_FOUND);
  return proc;
}

// The new interface belongs to the provider of the file it was made from, so later calls with the
// returned value reach that same provider. The caller's variable is written only after both the
// provider and the registration have succeeded.
BOOL WINAPI WinUsb_Initialize(HANDLE deviceFile, WINUSB_INTERFACE_HANDLE* interfaceHandle) {
  THandleUse file(deviceFile, THandleKind::hkFile);
  if (!file) return Fail(ERROR_INVALID_HANDLE);
  if (!interfaceHandle) return Fail(ERROR_INVALID_PARAMETER);
  TProviderHandle* handle = nullptr;
  DWORD code = file.Provider()->WinUsbInitialize(file.Handle(), &handle);
  if (code != 0) return CompleteRequest(code, 0, nullptr, nullptr);
  void* value = RegisterHandle(file.Provider(), handle, THandleKind::hkInterface);
  if (!value) {
    // No value refers to the provider's handle yet, so it must be closed here or it would leak;
    // with the Windows provider this is also what frees the WinUSB interface.
    file.Provider()->Close(handle);
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  *interfaceHandle = value;
  return TRUE;
}

// Calls no provider itself; the value is taken back through the handle table, and a value refused
// there becomes ERROR_INVALID_HANDLE.
BOOL WINAPI WinUsb_Free(WINUSB_INTERFACE_HANDLE interfaceHandle) {
  if (UnregisterHandle(interfaceHandle, THandleKind::hkInterface)) return TRUE;
  return Fail(ERROR_INVALID_HANDLE);
}

BOOL WINAPI WinUsb_ControlTransfer(WINUSB_INTERFACE_HANDLE interfaceHandle, WINUSB_SETUP_PACKET setup,
                                   UCHAR* buffer, ULONG bufferLength, PULONG lengthTransferred,
                                   LPOVERLAPPED overlapped) {
  THandleUse use(interfaceHandle, THandleKind::hkInterface);
  if (!use) return Fail(ERROR_INVALID_HANDLE);
  // A local count, so the provider has somewhere to write even when the caller passed no
  // lengthTransferred.
  ULONG transferred = 0;
  DWORD code = use.Provider()->ControlTransfer(use.Handle(), setup, buffer, bufferLength, &transferred);
  // The provider has already returned when the caller's OVERLAPPED comes into play. Code and count
  // go on together, so a failed transfer does not lose the bytes it had moved.
  return CompleteRequest(code, transferred, lengthTransferred, overlapped);
}

BOOL WINAPI WinUsb_GetDescriptor(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR descriptorType, UCHAR index,
                                 USHORT languageId, UCHAR* buffer, ULONG bufferLength, PULONG lengthTransferred) {
  THandleUse use(interfaceHandle, THandleKind::hkInterface);
  if (!use) return Fail(ERROR_INVALID_HANDLE);
  ULONG transferred = 0;
  DWORD code = use.Provider()->GetDescriptor(use.Handle(), descriptorType, index, languageId, buffer,
                                             bufferLength, &transferred);
  // This call has no OVERLAPPED parameter, hence the null.
  return CompleteRequest(code, transferred, lengthTransferred, nullptr);
}

BOOL WINAPI WinUsb_QueryInterfaceSettings(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR alternateSetting,
                                          USB_INTERFACE_DESCRIPTOR* descriptor) {
  THandleUse use(interfaceHandle, THandleKind::hkInterface);
  if (!use) return Fail(ERROR_INVALID_HANDLE);
  // Checked after the handle, so a call with both wrong reports ERROR_INVALID_HANDLE. The Windows
  // provider passes this pointer straight on to WinUSB.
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
  DWORD code = use.Provider()->WritePipe(use.Handle(), pipeId, buffer, bufferLength, &transferred);
  return CompleteRequest(code, transferred, lengthTransferred, overlapped);
}

BOOL WINAPI WinUsb_ReadPipe(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR pipeId, UCHAR* buffer,
                            ULONG bufferLength, PULONG lengthTransferred, LPOVERLAPPED overlapped) {
  THandleUse use(interfaceHandle, THandleKind::hkInterface);
  if (!use) return Fail(ERROR_INVALID_HANDLE);
  ULONG transferred = 0;
  // A read that is aborted may end with ERROR_OPERATION_ABORTED and a count above zero; both are
  // handed to CompleteRequest.
  DWORD code = use.Provider()->ReadPipe(use.Handle(), pipeId, buffer, bufferLength, &transferred);
  return CompleteRequest(code, transferred, lengthTransferred, overlapped);
}

// Has to come from another thread than the read it ends, since the Windows provider keeps the
// reading thread waiting until its transfer is over. A provider without the function answers
// ERROR_NOT_SUPPORTED.
BOOL WINAPI WinUsb_AbortPipe(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR pipeId) {
  THandleUse use(interfaceHandle, THandleKind::hkInterface);
  if (!use) return Fail(ERROR_INVALID_HANDLE);
  return CompleteRequest(use.Provider()->AbortPipe(use.Handle(), pipeId), 0, nullptr, nullptr);
}

}  // namespace travix::usbhost
