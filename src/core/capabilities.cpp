#include "core/capabilities.h"

#include <mutex>

#include "core/capability_table.h"
#include "core/device_data.h"
#include "core/transport.h"
#include "core/winusb_binding.h"
#include "exports/impl.h"

namespace travix {

namespace {

constexpr uint32_t kDeviceDescriptorSize = 18;

uint32_t ReadDeviceDescriptor(uint32_t slotNumber, uint8_t (&descriptor)[kDeviceDescriptorSize]) {
  TDeviceData& slot = DeviceTable[slotNumber];
  if (slot.bCyUSB) {
    uint32_t length = kDeviceDescriptorSize;
    // Standard GET_DESCRIPTOR (request 6) for the device descriptor (type 1, index 0).
    uint32_t code = CyUSBControlRead(slotNumber, 0, 6, 0x0100, 0, length, descriptor);
    if (code) return code;
    return length < kDeviceDescriptorSize ? ERROR_READ_FAULT : ERROR_SUCCESS;
  }
  ULONG transferred = 0;
  if (!WinUsb().WinUsb_GetDescriptor(GetThreadDeviceHandle(slotNumber), 1, 0, 0x0409, descriptor,
                                     kDeviceDescriptorSize, &transferred))
    return MapTransferError(slotNumber);
  return ERROR_SUCCESS;
}

// A refilled slot may still hold what the previous device's streams left; those objects are
// freed here (threads asked to end and joined) rather than dropped, so none runs on unowned.
void FreeStreamState(TDeviceData& slot) {
  slot.ADCContAcqWorker.Free();
  slot.ADCContBufWorker.Free();
  slot.ADCWorker.Free();
  slot.pRingAcqData.Free();
}

void SetDefaults(TDeviceData& slot) {
  slot.DIOBytes = slot.DIOConfigBits = slot.Counters = slot.Tristates = 0;
  slot.ConfigBytes = slot.ImmDACs = slot.ImmADCs = slot.ADCChannels = slot.ADCMUXChannels = 0;
  slot.WDGBytes = 0;
  slot.FlashSectors = 0;
  slot.RootClock = 0.0;
  slot.RangeShift = 0;
  slot.bGetName = slot.bGateSelectable = slot.bDACBoardRange = slot.bDACChannelCal = false;
  slot.bDACStream = slot.bDACDIOStream = slot.bADCBulk = slot.bDIOStream = false;
  slot.bDIODebounce = slot.bDIOSPI = slot.bSetCustomClocks = slot.bClearFIFO = false;
  FreeStreamState(slot);
  // The fast scans' saved blocks belong to the device that was here: a reset must not write
  // them to the next one.
  slot.FastITConfig.clear();
  slot.FastITBakConfig.clear();
  slot.ZRT_FastConfig.clear();
  slot.ZRT_FastBakConfig.clear();
  slot.StreamingBlockSize = DEFAULT_STREAMING_BLOCK_SIZE;
  slot.bDIOOpen = false;  // a digital stream of the slot's previous device is not open on this one
}

}  // namespace

uint32_t EnsureDeviceCaps(uint32_t slotNumber) {
  TDeviceData& slot = DeviceTable[slotNumber];
  if (!slot.bGotHandle) return slot.bDeviceWasHere ? ERROR_DEVICE_REMOVED : ERROR_FILE_NOT_FOUND;
  if (slot.bOpen) return ERROR_SUCCESS;
  std::lock_guard<std::mutex> lock(slot.CapsLock);
  if (slot.bOpen) return ERROR_SUCCESS;
  slot.PID = DEVICE_NO_PID;
  uint8_t descriptor[kDeviceDescriptorSize] = {};
  uint32_t code = ReadDeviceDescriptor(slotNumber, descriptor);
  if (code) return code;
  slot.PID = uint32_t(descriptor[10]) | uint32_t(descriptor[11]) << 8;
  SetDefaults(slot);
  ApplyCapabilityTable(slot);
  if (!slot.DIOConfigBits) slot.DIOConfigBits = slot.DIOBytes;
  slot.LastDIOData.assign(slot.DIOBytes, 0);  // a refilled slot starts from zeros too
  slot.bOpen = true;
  return ERROR_SUCCESS;
}

uint32_t RequireFirmware20(uint32_t slotNumber) {
  TDeviceData& slot = DeviceTable[slotNumber];
  if (slot.bFirmware20) return ERROR_SUCCESS;
  uint8_t reply[3] = {};
  uint32_t size = sizeof(reply);
  uint32_t code = impl::GenericVendorRead(slotNumber, 0xA3, 0x8000, 1, &size, reply);
  if (code) return code;
  bool extended = size >= 3 && reply[0] != 0xFF && reply[0] >= 3 && (reply[2] & 0x02);
  if (!extended) return ERROR_NOT_SUPPORTED;
  slot.bFirmware20 = true;
  return ERROR_SUCCESS;
}

}  // namespace travix
