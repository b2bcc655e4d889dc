#include "core/winusb_binding.h"

namespace travix {

TWinUsbApi gWinUsbApi;

template <class F>
static void Resolve(HMODULE module, const char* name, F& function) {
  // Through a plain function pointer: FARPROC differs between platforms.
  function = reinterpret_cast<F>(reinterpret_cast<void (*)()>(usbhost::GetProcAddress(module, name)));
}

void BindWinUsb() {
  TWinUsbApi api;
  HMODULE module = usbhost::LoadLibraryW(L"WinUSB.dll");
  if (module && module != INVALID_HANDLE_VALUE) {
    Resolve(module, "WinUsb_Initialize", api.WinUsb_Initialize);
    Resolve(module, "WinUsb_Free", api.WinUsb_Free);
    Resolve(module, "WinUsb_ControlTransfer", api.WinUsb_ControlTransfer);
    Resolve(module, "WinUsb_GetDescriptor", api.WinUsb_GetDescriptor);
    Resolve(module, "WinUsb_QueryInterfaceSettings", api.WinUsb_QueryInterfaceSettings);
    Resolve(module, "WinUsb_QueryPipe", api.WinUsb_QueryPipe);
    Resolve(module, "WinUsb_WritePipe", api.WinUsb_WritePipe);
    Resolve(module, "WinUsb_ReadPipe", api.WinUsb_ReadPipe);
    Resolve(module, "WinUsb_AbortPipe", api.WinUsb_AbortPipe);
    // A partial module would leave calls with nowhere to go: the path counts as available only
    // when all eight names resolve.
    api.bAvailable = api.WinUsb_Initialize && api.WinUsb_Free && api.WinUsb_ControlTransfer &&
                     api.WinUsb_GetDescriptor && api.WinUsb_QueryInterfaceSettings && api.WinUsb_QueryPipe &&
                     api.WinUsb_WritePipe && api.WinUsb_ReadPipe;
  }
  // A rebind that finds what is bound already writes nothing: a worker of a device on the path
  // may be reading the table meanwhile.
  if (!(gWinUsbApi == api)) gWinUsbApi = api;
}

}  // namespace travix
