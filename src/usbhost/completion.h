// How the host finishes a device call, shared by the kernel32 and the WinUSB functions.
#pragma once

#include "usbhost/provider.h"

namespace travix::usbhost {

// Turns a provider code into the Win32 result: TRUE, or FALSE with the last error set (0 for
// kFailedWithoutCode); the bytes of a failed request count only for 995. Our requests always
// complete before the call returns, so with an OVERLAPPED structure the outcome is stored there
// at once (Internal: the code, InternalHigh: the bytes) and its event is set, as Windows does
// for a request that completed synchronously.
BOOL CompleteRequest(DWORD code, DWORD bytes, DWORD* bytesOut, LPOVERLAPPED overlapped);

}  // namespace travix::usbhost
