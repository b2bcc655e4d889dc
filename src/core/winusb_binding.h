// The WinUSB binding: the eight functions of "WinUSB.dll", resolved by name once at load, and
// WinUsb_AbortPipe, which ends a stream's read in flight when the stream ends.
#pragma once

#include "usbhost/usbhost.h"

namespace travix {

struct TWinUsbApi {
  bool bAvailable = false;  // "WinUSB.dll" loaded and all eight names resolved
  decltype(&usbhost::WinUsb_Initialize) WinUsb_Initialize = nullptr;
  decltype(&usbhost::WinUsb_Free) WinUsb_Free = nullptr;
  decltype(&usbhost::WinUsb_ControlTransfer) WinUsb_ControlTransfer = nullptr;
  decltype(&usbhost::WinUsb_GetDescriptor) WinUsb_GetDescriptor = nullptr;
  decltype(&usbhost::WinUsb_QueryInterfaceSettings) WinUsb_QueryInterfaceSettings = nullptr;
  decltype(&usbhost::WinUsb_QueryPipe) WinUsb_QueryPipe = nullptr;
  decltype(&usbhost::WinUsb_WritePipe) WinUsb_WritePipe = nullptr;
  decltype(&usbhost::WinUsb_ReadPipe) WinUsb_ReadPipe = nullptr;
  // Not one of the eight: without it the path still works, and an end waits for its read.
  decltype(&usbhost::WinUsb_AbortPipe) WinUsb_AbortPipe = nullptr;

  // Slots on the WinUSB path exist only while the path is available, so the core calls
  // WinUsb_Free through here to stay safe should a binding be taken away under it.
  BOOL Free(HANDLE interfaceHandle) const {
    return WinUsb_Free ? WinUsb_Free(interfaceHandle) : FALSE;
  }
  bool operator==(const TWinUsbApi&) const = default;
};

extern TWinUsbApi gWinUsbApi;
inline const TWinUsbApi& WinUsb() { return gWinUsbApi; }

// Loads "WinUSB.dll" and resolves the eight names; the path is available when the module loads
// and every name resolves. Runs at load; calling it again rebinds (tests take the path away).
void BindWinUsb();

}  // namespace travix
