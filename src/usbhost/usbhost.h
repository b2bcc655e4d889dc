// The usb host: the device-facing Win32 calls the core makes (SetupAPI interface enumeration,
// CreateFileA on device paths, DeviceIoControl, the WinUSB functions), with Win32 semantics
// and codes, dispatched to the device providers (provider.h). The same code runs on every
// platform; only the providers differ (simulated devices everywhere, Windows drivers on
// Windows, libusb on Linux).
//
// Every call sets the thread's last error (SetLastError) the way its Windows namesake does:
// on failure it returns FALSE / INVALID_HANDLE_VALUE / null and the code is in GetLastError().
// Handles made here are usb host handles; they are closed with usbhost::CloseHandle only.
#pragma once

#include <cstdint>

#include "os/win32.h"
#include "usbhost/cyusb_header.h"

namespace travix::usbhost {

// ---- SetupAPI subset -------------------------------------------------------------------------

typedef void* HDEVINFO;
#define TRAVIX_DIGCF_PRESENT 0x00000002u
#define TRAVIX_DIGCF_DEVICEINTERFACE 0x00000010u

struct SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;  // sizeof(SP_DEVICE_INTERFACE_DATA)
  GUID InterfaceClassGuid;
  DWORD Flags;
  ULONG_PTR Reserved;  // member index inside the information set
};

struct SP_DEVICE_INTERFACE_DETAIL_DATA_A {
  DWORD cbSize;  // sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)
  CHAR DevicePath[1];
};

// The present interfaces of one class, collected from every provider at the time of the call.
// Only DIGCF_PRESENT | DIGCF_DEVICEINTERFACE is supported; other flags fail with 87.
HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags);
// FALSE with 259 (ERROR_NO_MORE_ITEMS) past the last member.
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, void* deviceInfoData, const GUID* classGuid,
                                 DWORD memberIndex, SP_DEVICE_INTERFACE_DATA* interfaceData);
// With no buffer: FALSE, 122 and *requiredSize = 4 + path length + 1, as Windows reports it.
BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD detailSize,
                                      PDWORD requiredSize, void* deviceInfoData);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);

// ---- kernel32 calls on device handles ----------------------------------------------------------

// Opens a device interface path. Share mode 0 is exclusive: a second open fails with 32.
// An unknown path fails with 2; a device that is gone with 2 as well.
HANDLE CreateFileA(LPCSTR path, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL CloseHandle(HANDLE device);


// A transfer with an OVERLAPPED structure may complete at once (TRUE) or return FALSE with
// 997 (ERROR_IO_PENDING); then the event is set when it completes and GetOverlappedResult
// gives the outcome.
BOOL DeviceIoControl(HANDLE device, DWORD controlCode, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer,
                     DWORD outSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped);
BOOL GetOverlappedResult(HANDLE device, LPOVERLAPPED overlapped, LPDWORD bytesTransferred, BOOL wait);

// ---- WinUSB ------------------------------------------------------------------------------------

typedef void* WINUSB_INTERFACE_HANDLE;

#pragma pack(push, 1)
struct WINUSB_SETUP_PACKET {
  UCHAR RequestType;
  UCHAR Request;
  USHORT Value;
  USHORT Index;
  USHORT Length;
};
#pragma pack(pop)

struct USB_INTERFACE_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bInterfaceNumber;
  UCHAR bAlternateSetting;
  UCHAR bNumEndpoints;
  UCHAR bInterfaceClass;
  UCHAR bInterfaceSubClass;
  UCHAR bInterfaceProtocol;
  UCHAR iInterface;
};

enum USBD_PIPE_TYPE { UsbdPipeTypeControl = 0, UsbdPipeTypeIsochronous = 1, UsbdPipeTypeBulk = 2, UsbdPipeTypeInterrupt = 3 };

struct WINUSB_PIPE_INFORMATION {
  USBD_PIPE_TYPE PipeType;
  UCHAR PipeId;
  USHORT MaximumPacketSize;
  UCHAR Interval;
};

// The module "WinUSB.dll" as the library binds it: LoadLibraryW gives a module when the WinUSB
// path is available (null with 126 otherwise), GetProcAddress resolves the WinUsb_* names below.
HMODULE LoadLibraryW(LPCWSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);

// Test and tool hook: makes LoadLibraryW(L"WinUSB.dll") fail (available false) or work again.
void SetWinUsbAvailable(bool available);

BOOL WINAPI WinUsb_Initialize(HANDLE deviceFile, WINUSB_INTERFACE_HANDLE* interfaceHandle);
BOOL WINAPI WinUsb_Free(WINUSB_INTERFACE_HANDLE interfaceHandle);
BOOL WINAPI WinUsb_ControlTransfer(WINUSB_INTERFACE_HANDLE interfaceHandle, WINUSB_SETUP_PACKET setup,
                                   UCHAR* buffer, ULONG bufferLength, PULONG lengthTransferred,
                                   LPOVERLAPPED overlapped);
BOOL WINAPI WinUsb_GetDescriptor(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR descriptorType, UCHAR index,
                                 USHORT languageId, UCHAR* buffer, ULONG bufferLength, PULONG lengthTransferred);
BOOL WINAPI WinUsb_QueryInterfaceSettings(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR alternateSetting,
                                          USB_INTERFACE_DESCRIPTOR* descriptor);
BOOL WINAPI WinUsb_QueryPipe(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR alternateSetting, UCHAR pipeIndex,
                             WINUSB_PIPE_INFORMATION* pipeInformation);
BOOL WINAPI WinUsb_WritePipe(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR pipeId, UCHAR* buffer,
                             ULONG bufferLength, PULONG lengthTransferred, LPOVERLAPPED overlapped);
BOOL WINAPI WinUsb_ReadPipe(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR pipeId, UCHAR* buffer,
                            ULONG bufferLength, PULONG lengthTransferred, LPOVERLAPPED overlapped);
// Ends the transfers pending on a pipe: each fails with 995 and reports the bytes it had moved.
// Transfers started afterwards are not affected.
BOOL WINAPI WinUsb_AbortPipe(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR pipeId);

// True when a device file or WinUSB interface handle belongs to a simulated device (tools
// show it; the library itself treats every device alike).
bool IsSimulatedDevice(HANDLE device);

}  // namespace travix::usbhost
