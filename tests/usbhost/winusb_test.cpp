/*
 * Checks the WinUSB half of the usb host through calls an application would make: loading the DLL
 * by name, resolving its functions, turning a device file into an interface handle, and querying
 * settings and pipes through that handle. Device tests first attach a simulated device, whose id
 * then gives the path to open or the client to use. Failures are checked by the result and then by
 * GetLastError, which has to be read before another call can replace it.
 */
#include <vector>

#include "sim/sim_client.h"

namespace travix::test {
namespace {

class WinUsbTest : public TSimHostTest {};

// A WinUSB function as GetProcAddress gives it, cast through void (*)() so that the compiler
// does not warn of the differing parameters.
template <typename F>
FARPROC AsProc(F* fn) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(fn));
}

// The library binds WinUSB from a load-time constructor, which may run before the usb host's
// own static initialisation (this one does: test units come first in the link).
const FARPROC gBoundAtLoad = [] {
  // A failed load leaves null here, so a binding that came too early shows up as a failed
  // comparison in the first test, not as a crash before main.
  HMODULE module = usbhost::LoadLibraryW(L"WinUSB.dll");
  return module ? usbhost::GetProcAddress(module, "WinUsb_ReadPipe") : nullptr;
}();

// By the time a test body runs, static initialisation is over, so the test can only compare the
// pointer captured earlier; loading again here would prove nothing.
TEST_F(WinUsbTest, BindsBeforeStaticInitialisation) {
  EXPECT_EQ(AsProc(&WinUsb_ReadPipe), gBoundAtLoad);
}

TEST_F(WinUsbTest, LoadsOnlyWinUsbAndResolvesItsEightFunctions) {
  HMODULE module = usbhost::LoadLibraryW(L"WinUSB.dll");
  ASSERT_NE(nullptr, module);
  // Library names match without regard to case and give the same module again; function names do
  // not, as the "winusb_initialize" row below shows.
  EXPECT_EQ(module, usbhost::LoadLibraryW(L"winusb.DLL"));
  EXPECT_EQ(nullptr, usbhost::LoadLibraryW(L"kernel32.dll"));
  EXPECT_EQ(ERROR_MOD_NOT_FOUND, GetLastError());

  // A null proc marks a name that must not resolve.
  struct TCase {
    const char* name;
    FARPROC proc;
  } cases[] = {
      {"WinUsb_Initialize", AsProc(&WinUsb_Initialize)},
      {"WinUsb_Free", AsProc(&WinUsb_Free)},
      {"WinUsb_ControlTransfer", AsProc(&WinUsb_ControlTransfer)},
      {"WinUsb_GetDescriptor", AsProc(&WinUsb_GetDescriptor)},
      {"WinUsb_QueryInterfaceSettings", AsProc(&WinUsb_QueryInterfaceSettings)},
      {"WinUsb_QueryPipe", AsProc(&WinUsb_QueryPipe)},
      {"WinUsb_WritePipe", AsProc(&WinUsb_WritePipe)},
      {"WinUsb_ReadPipe", AsProc(&WinUsb_ReadPipe)},
      {"WinUsb_SetPipePolicy", nullptr},
      {"winusb_initialize", nullptr},
  };
  for (const TCase& c : cases) {
    // The last two rows expect the same error, so without this reset the second could pass on the
    // code left by the first.
    SetLastError(0);
    EXPECT_EQ(c.proc, usbhost::GetProcAddress(module, c.name)) << c.name;
    if (!c.proc) {
      EXPECT_EQ(ERROR_PROC_NOT_FOUND, GetLastError()) << c.name;
    }
  }
}

TEST_F(WinUsbTest, UnavailableWinUsbDoesNotLoad) {
  ASSERT_EQ(0u, TRAVIX_SimSetWinUsbAvailable(0));
  EXPECT_EQ(nullptr, usbhost::LoadLibraryW(L"WinUSB.dll"));
  EXPECT_EQ(ERROR_MOD_NOT_FOUND, GetLastError());
  ASSERT_EQ(0u, TRAVIX_SimSetWinUsbAvailable(1));
  EXPECT_NE(nullptr, usbhost::LoadLibraryW(L"WinUSB.dll"));
  // This call reports through its return value, not GetLastError; values other than 0 and 1 are
  // refused.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, TRAVIX_SimSetWinUsbAvailable(2));
}

TEST_F(WinUsbTest, InterfaceHandlesAreMadeFromFilesOfWinUsbDevices) {
  uint32_t simId = AttachSim(0x8001, TRAVIX_SIM_PATH_WINUSB);
  HANDLE file = OpenPath(SimPath(simId), 0);
  WINUSB_INTERFACE_HANDLE interfaceHandle = nullptr;
  ASSERT_TRUE(WinUsb().Initialize(file, &interfaceHandle));
  uint32_t open = 0;
  TRAVIX_SimOpenHandles(simId, &open);
  // The file and the interface handle made from it count separately, hence two.
  EXPECT_EQ(2u, open);

  // Each kind of handle is closed by its own call and works only with its own functions.
  EXPECT_FALSE(CloseHandle(interfaceHandle));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  EXPECT_FALSE(WinUsb().Free(file));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  UCHAR descriptor[18];
  ULONG transferred = 0;
  EXPECT_FALSE(WinUsb().GetDescriptor(file, 1, 0, 0x0409, descriptor, sizeof descriptor, &transferred));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  // With a data length of 0 the request has no data stage, so the same 38 bytes serve as input and
  // output.
  std::vector<uint8_t> header = CyControlHeader(0x80, 6, 0x0100, 0, 0);
  DWORD returned = 0;
  EXPECT_FALSE(DeviceIoControl(interfaceHandle, IOCTL_CYUSB_CONTROL_TRANSFER, header.data(), 38, header.data(), 38,
                               &returned, nullptr));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  // The WinUSB driver knows no CyUSB codes.
  EXPECT_FALSE(DeviceIoControl(file, IOCTL_CYUSB_CONTROL_TRANSFER, header.data(), 38, header.data(), 38, &returned,
                               nullptr));
  // The file handle itself is valid here, so the error names the unknown function, not the handle
  // as above.
  EXPECT_EQ(ERROR_INVALID_FUNCTION, GetLastError());

  // Freeing the interface leaves the file open, so the file still needs its own CloseHandle before
  // the count reaches 0.
  EXPECT_TRUE(WinUsb().Free(interfaceHandle));
  EXPECT_FALSE(WinUsb().Free(interfaceHandle));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  EXPECT_TRUE(CloseHandle(file));
  TRAVIX_SimOpenHandles(simId, &open);
  EXPECT_EQ(0u, open);

  // A device on the CyUSB path has no WinUSB driver.
  HANDLE cyFile = OpenPath(SimPath(AttachSim(0x8001, TRAVIX_SIM_PATH_CYUSB)));
  EXPECT_FALSE(WinUsb().Initialize(cyFile, &interfaceHandle));
  EXPECT_EQ(ERROR_INVALID_FUNCTION, GetLastError());
  CloseHandle(cyFile);
}

TEST_F(WinUsbTest, InterfaceSettingsAndPipes) {
  uint32_t simId = AttachSim(0x8040, TRAVIX_SIM_PATH_WINUSB);
  TSimClient client(simId);
  USB_INTERFACE_DESCRIPTOR descriptor{};
  ASSERT_TRUE(WinUsb().QueryInterfaceSettings(client.Interface, 0, &descriptor));
  // 9 and 4 are the length and type that USB gives every interface descriptor.
  EXPECT_EQ(9, descriptor.bLength);
  EXPECT_EQ(4, descriptor.bDescriptorType);
  EXPECT_EQ(0, descriptor.bInterfaceNumber);
  EXPECT_EQ(3, descriptor.bNumEndpoints);
  // Alternate settings are counted from 0 and the device has one, so index 1 already ends the
  // enumeration.
  EXPECT_FALSE(WinUsb().QueryInterfaceSettings(client.Interface, 1, &descriptor));
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, GetLastError());

  // Pipes must come in this order; the top bit of an address marks an IN endpoint, so 0x86 and
  // 0x82 read and 0x02 writes.
  const UCHAR pipes[] = {0x86, 0x82, 0x02};
  for (UCHAR i = 0; i < 3; ++i) {
    WINUSB_PIPE_INFORMATION pipe{};
    ASSERT_TRUE(WinUsb().QueryPipe(client.Interface, 0, i, &pipe));
    EXPECT_EQ(UsbdPipeTypeBulk, pipe.PipeType);
    EXPECT_EQ(pipes[i], pipe.PipeId);
    EXPECT_EQ(512, pipe.MaximumPacketSize);
  }
  WINUSB_PIPE_INFORMATION pipe{};
  EXPECT_FALSE(WinUsb().QueryPipe(client.Interface, 0, 3, &pipe));
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, GetLastError());
  // Pipe 0 exists, but only under alternate setting 0, so asking for it under setting 1 fails too.
  EXPECT_FALSE(WinUsb().QueryPipe(client.Interface, 1, 0, &pipe));
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, GetLastError());

  // The interface handle is still held when the device goes, so the query that succeeded in the
  // loop must now report the lost device.
  ASSERT_EQ(0u, TRAVIX_SimDetach(simId));
  EXPECT_FALSE(WinUsb().QueryPipe(client.Interface, 0, 0, &pipe));
  EXPECT_EQ(ERROR_DEVICE_NOT_CONNECTED, GetLastError());
}

}  // namespace
}  // namespace travix::test
