// Direct use of the bulk pipes and of the handle the library uses, and the debug functions.
#include "core/device_table.h"
#include "core/transport.h"
#include "core/winusb_binding.h"
#include "api/impl.h"

namespace travix {

uint32_t impl::KBX_GenericBulkIn(uint32_t DeviceIndex, uint32_t PipeID, void* pData, uint32_t DataSize,
                                 uint32_t* pBytesRead) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  // A null buffer is accepted only with a size of 0, which still starts a transfer of no bytes.
  if (!pData && DataSize) return ERROR_NOACCESS;
  // Only the low byte of PipeID counts, so an entry from GetPipes can be passed as it is: 0x0286,
  // a bulk pipe, becomes endpoint 0x86.
  return BulkReadPipe(DeviceIndex, uint8_t(PipeID), pData, DataSize, pBytesRead);
}

uint32_t impl::KBX_GenericBulkOut(uint32_t DeviceIndex, uint32_t PipeID, void* pData, uint32_t DataSize,
                                  uint32_t* pBytesWritten) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  if (!pData && DataSize) return ERROR_NOACCESS;
  return BulkWritePipe(DeviceIndex, uint8_t(PipeID), pData, DataSize, pBytesWritten);
}

uint32_t impl::GetPipes(uint32_t DeviceIndex, uint32_t* pPipeCount, uint32_t* pPipes) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  if (DeviceTable[DeviceIndex].bCyUSB) return ERROR_NOT_SUPPORTED;
  if (!pPipeCount) return ERROR_INVALID_PARAMETER;
  HANDLE device = GetThreadDeviceHandle(DeviceIndex);
  SetLastError(ERROR_GEN_FAILURE);  // a query that fails without a code still fails
  usbhost::USB_INTERFACE_DESCRIPTOR interface{};
  if (!WinUsb().WinUsb_QueryInterfaceSettings(device, 0, &interface)) {
    *pPipeCount = 0;
    return MapTransferError(DeviceIndex);
  }
  uint32_t endpoints = interface.bNumEndpoints;
  // On entry *pPipeCount is the room in pPipes, on return the number of endpoints. With room for 2
  // and 6 endpoints, two entries are filled, the count becomes 6 and the call succeeds. A room of
  // 0 just asks for the count, and pPipes may then be null.
  uint32_t filled = endpoints < *pPipeCount ? endpoints : *pPipeCount;
  if (filled && !pPipes) return ERROR_INVALID_PARAMETER;
  *pPipeCount = endpoints;
  // The whole range is preset so that, if a query below fails, the caller can tell the entries not
  // reached from the real ones.
  for (uint32_t i = 0; i < filled; ++i) pPipes[i] = 0xFFFFFFFF;
  for (uint32_t i = 0; i < filled; ++i) {
    usbhost::WINUSB_PIPE_INFORMATION pipe{};
    if (!WinUsb().WinUsb_QueryPipe(device, 0, UCHAR(i), &pipe)) return MapTransferError(DeviceIndex);
    pPipes[i] = uint32_t(pipe.PipeType) << 8 | pipe.PipeId;
  }
  return ERROR_SUCCESS;
}

// Hands out what GetThreadDeviceHandle serves to the calling thread, cut to its low 32 bits. For a
// CyUSB device the handle is kept per thread, so another thread gets a different value.
uint32_t impl::GetDeviceHandle(uint32_t DeviceIndex, uint32_t* pHandle) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  if (!pHandle) return ERROR_INVALID_PARAMETER;
  *pHandle = uint32_t(reinterpret_cast<uintptr_t>(GetThreadDeviceHandle(DeviceIndex)));
  return ERROR_SUCCESS;
}

// The device is checked first, so an index without a usable device gives that error rather than
// ERROR_NOT_SUPPORTED.
uint32_t impl::DEB_SetInterface(uint32_t DeviceIndex, uint16_t) {
  uint32_t code = PrepareDevice(DeviceIndex);
  return code ? code : ERROR_NOT_SUPPORTED;
}

uint32_t impl::DEB_BulkIn(uint32_t, uint32_t, void*, uint32_t) { return ERROR_NOT_SUPPORTED; }

uint32_t impl::DEB_BulkOut(uint32_t DeviceIndex, uint32_t PipeID, void* pData, uint32_t DataSize) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  uint32_t written = 0;
  // The byte count stays in the local variable; the caller learns only the result code.
  return KBX_GenericBulkOut(DeviceIndex, PipeID, pData, DataSize, &written);
}

}  // namespace travix
