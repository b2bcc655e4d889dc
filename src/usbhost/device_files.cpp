// CreateFileA, CloseHandle, DeviceIoControl and GetOverlappedResult on device paths.
#include "usbhost/completion.h"
#include "usbhost/handle_table.h"
#include "usbhost/usbhost.h"

namespace travix::usbhost {

BOOL CompleteRequest(DWORD code, DWORD bytes, DWORD* bytesOut, LPOVERLAPPED overlapped) {
  // A cancelled transfer keeps what it moved (a read's bytes are in the buffer); any other
  // failure moved nothing the caller may use.
  if (code != 0 && code != ERROR_OPERATION_ABORTED) bytes = 0;
  // For example, an aborted read that moved 512 bytes stores 512 here and in InternalHigh, yet
  // returns FALSE with 995.
  if (bytesOut) *bytesOut = bytes;
  if (overlapped) {
    overlapped->Internal = code;
    overlapped->InternalHigh = bytes;
    // Set after both fields are stored, so a thread woken by the event finds the finished outcome.
    if (overlapped->hEvent) SetEvent(overlapped->hEvent);
  }
  if (code == 0) return TRUE;
  SetLastError(code == kFailedWithoutCode ? 0 : code);
  return FALSE;
}

HANDLE CreateFileA(LPCSTR path, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD, DWORD flagsAndAttributes, HANDLE) {
  if (!path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  size_t count = 0;
  IDeviceProvider* const* providers = Providers(&count);
  DWORD code = ERROR_FILE_NOT_FOUND;
  // Only ERROR_FILE_NOT_FOUND passes the path on to the next provider; any other failure ends the
  // search and is what the caller sees.
  for (size_t i = 0; i < count && code == ERROR_FILE_NOT_FOUND; ++i) {
    TProviderHandle* handle = nullptr;
    code = providers[i]->Open(path, desiredAccess, shareMode, flagsAndAttributes, &handle);
    if (code != 0) continue;
    HANDLE value = RegisterHandle(providers[i], handle, THandleKind::hkFile);
    if (value) {
      SetLastError(0);
      return value;
    }
    // The table is full and took no ownership, so the provider's handle is closed here; the new
    // code also ends the loop.
    providers[i]->Close(handle);
    code = ERROR_TOO_MANY_OPEN_FILES;
  }
  SetLastError(code == kFailedWithoutCode ? 0 : code);
  return INVALID_HANDLE_VALUE;
}

BOOL CloseHandle(HANDLE device) {
  // This cancels the handle's running transfers. The provider's Close may come later, from the
  // last call that still pins the entry.
  if (UnregisterHandle(device, THandleKind::hkFile)) return TRUE;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

BOOL DeviceIoControl(HANDLE device, DWORD controlCode, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer,
                     DWORD outSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped) {
  // Pins the entry until this function returns, so a CloseHandle on another thread can cancel the
  // request but not free the provider's handle under it.
  THandleUse use(device, THandleKind::hkFile);
  if (!use) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  DWORD returned = 0;
  DWORD code = use.Provider()->Ioctl(use.Handle(), controlCode, inBuffer, inSize, outBuffer, outSize, &returned);
  return CompleteRequest(code, returned, bytesReturned, overlapped);
}

BOOL GetOverlappedResult(HANDLE, LPOVERLAPPED overlapped, LPDWORD bytesTransferred, BOOL) {
  // Every request completed inside the call that started it; only the stored outcome is left.
  if (!overlapped) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // CompleteRequest stored the provider code here, not an NTSTATUS, so it goes back as the last
  // error unchanged except for kFailedWithoutCode. The handle and the wait flag are not looked at.
  DWORD code = static_cast<DWORD>(overlapped->Internal);
  if (bytesTransferred) *bytesTransferred = static_cast<DWORD>(overlapped->InternalHigh);
  if (code == 0) return TRUE;
  SetLastError(code == kFailedWithoutCode ? 0 : code);
  return FALSE;
}

}  // namespace travix::usbhost
