// The USB transport: vendor control transfers on endpoint 0 and bulk transfers, over the CyUSB
// driver or WinUSB as the slot says, with failures turned into result codes. Slot numbers are
// already resolved; nothing here checks an index.
#pragma once

#include <cstdint>

#include "os/win32.h"

namespace travix {

constexpr uint8_t VENDOR_REQUEST_IN = 0xC0;
constexpr uint8_t VENDOR_REQUEST_OUT = 0x40;

// The calling thread's handle to the device: CyUSB path, the thread's own file handle (opened
// on its first use; INVALID_HANDLE_VALUE when that open failed); WinUSB path, the shared
// interface handle.
HANDLE GetThreadDeviceHandle(uint32_t slot);
// Records a handle of the calling thread (enumeration keeps the handle it opened).
void AddThreadDeviceHandle(uint32_t slot, HANDLE device);

// Which device of a slot a worker thread serves: the slot's handle generation while that device
// held it (with a flag bit, so it is never 0).
using TSlotDevice = uint64_t;
// The device the slot holds now.
TSlotDevice CurrentSlotDevice(uint32_t slot);
// The device the calling thread's last request on the slot went to; 0 when it made none.
TSlotDevice LastRequestedDevice(uint32_t slot);
// Binds the calling worker thread to one device of the slot: once that device's handles are
// released (a removal, a reload, a close), the thread's requests on the slot reach nothing and
// fail with 1617, rather than go to a device that has taken the slot since. A stream's read
// there would wait for ever for data that device was never asked to send.
void ServeOnlyDevice(uint32_t slot, TSlotDevice device);

// Vendor IN request (0xC0). length: bytes asked for and room in buffer; on success the bytes
// received. 0, 998, the raw last error of a failed CyUSB read (31 when 0; the slot stays
// present), or MapTransferError's code on the WinUSB path.
uint32_t VendorControlRead(uint32_t slot, uint8_t request, uint16_t value, uint16_t index, uint32_t& length,
                           void* buffer);
// Vendor OUT request (0x40). 0, 998, or MapTransferError's code.
uint32_t VendorControlWrite(uint32_t slot, uint8_t request, uint16_t value, uint16_t index, uint32_t length,
                            const void* data);
// A control IN request of any type (bit 7 is forced) on the CyUSB path; failures as
// VendorControlRead's CyUSB branch.
uint32_t CyUSBControlRead(uint32_t slot, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                          uint32_t& length, void* buffer);
// A vendor OUT request on a CyUSB file handle that belongs to no slot (firmware loading).
// 0, or the last error (31 when 0).
uint32_t RawCyUSBControlWrite(HANDLE file, uint8_t request, uint16_t value, uint16_t index, uint32_t length,
                              const void* data);

// Bulk transfers on a pipe (endpoint address, bit 7 set for IN). transferred may be null.
// 0, or MapTransferError's code.
uint32_t BulkReadPipe(uint32_t slot, uint8_t pipeId, void* buffer, uint32_t size, uint32_t* transferred);
uint32_t BulkWritePipe(uint32_t slot, uint8_t pipeId, const void* data, uint32_t size, uint32_t* transferred);

// Ends the reads pending on a pipe of the device a worker serves (WinUsb_AbortPipe, or the CyUSB
// driver's abort ioctl): each fails with 995 and reports the bytes it had received. Reads
// started later are not affected. Reaches nothing once that device has left the slot (1617).
// 0, 50 when WinUSB.dll lacks the call, or MapTransferError's code.
uint32_t AbortPipe(uint32_t slot, TSlotDevice device, uint8_t pipeId);

// Turns the thread's last error after a failed transfer into a result: 0 gives 31; 2, 6, 1167
// and 1617 mean the device is gone: the slot is closed and marked removed, giving 1617; any
// other code is returned unchanged.
uint32_t MapTransferError(uint32_t slot);

// Closes a slot as TRAVIX_CloseDevice does once the index is resolved.
uint32_t CloseSlot(uint32_t slot);

}  // namespace travix
