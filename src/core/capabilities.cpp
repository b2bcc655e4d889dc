#include "core/capabilities.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "core/capability_table.h"
#include "core/device_data.h"
#include "core/transport.h"
#include "core/winusb_binding.h"
#include "protocol/identity_requests.h"
#include "api/impl.h"
#include "os/thread/mutex.h"

namespace travix {

// A refilled slot may still hold what the previous device's streams left; those objects are
// freed here (threads asked to end and joined) rather than dropped, so none runs on unowned.
// They leave the slot under its stream lock and are freed after it, as every owner does: a poll,
// a scan's busy check or an end on another thread meets either the object or none.
void FreeStreamState(TDeviceData& slot) {
  std::unique_lock lock(slot.StreamLock);
  TOwnedPtr<TADCContAcqWorker> reader = slot.ADCContAcqWorker.Take();
  TOwnedPtr<TADCContBufWorker> pool = slot.ADCContBufWorker.Take();
  TOwnedPtr<TADCWorker> bulk = slot.ADCWorker.Take();
  slot.pRingAcqData.Free();  // a reader still waiting keeps its own reference
  slot.pBlockQueue.Free();   // so does a taker; a new device starts with no blocks to take
  lock.unlock();
  reader.Free();
  pool.Free();
  bulk.Free();
}

namespace {

uint32_t ReadDeviceDescriptor(uint32_t slotNumber, uint8_t (&descriptor)[kDeviceDescriptorSize]) {
  TDeviceData& slot = DeviceTable[slotNumber];
  if (slot.bCyUSB) {
    uint32_t length = kDeviceDescriptorSize;
    uint32_t code =
        CyUSBControlRead(slotNumber, 0, kGetDescriptorRequest, kDeviceDescriptorValue, 0, length, descriptor);
    if (code) return code;
    return length < kDeviceDescriptorSize ? ERROR_READ_FAULT : ERROR_SUCCESS;
  }
  ULONG transferred = 0;
  if (!WinUsb().WinUsb_GetDescriptor(GetThreadDeviceHandle(slotNumber), kDeviceDescriptorType, 0, 0x0409, descriptor,
                                     kDeviceDescriptorSize, &transferred))
    return MapTransferError(slotNumber);
  return ERROR_SUCCESS;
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
}

template <class T>
void Update(T& field, const T& value) {
  if (field != value) field = value;
}

template <class T>
void Update(TRelaxed<T>& field, std::type_identity_t<T> value) {
  if (field.Get() != value) field = value;
}

// The capability fields, each written only when the new device's value differs: calls of other
// threads that passed their checks before the refill may still read them, and a device that
// comes back (links reloaded, unplugged and plugged in again) finds its own values unchanged.
void UpdateCapabilities(TDeviceData& slot, const TDeviceData& fresh) {
  static constexpr TRelaxed<uint32_t> TDeviceData::*kWords[] = {
      &TDeviceData::DIOBytes,    &TDeviceData::DIOConfigBits, &TDeviceData::Counters,
      &TDeviceData::Tristates,   &TDeviceData::ConfigBytes,   &TDeviceData::ImmDACs,
      &TDeviceData::ImmADCs,     &TDeviceData::ADCChannels,   &TDeviceData::ADCMUXChannels,
      &TDeviceData::WDGBytes,    &TDeviceData::PID};
  static constexpr TRelaxed<bool> TDeviceData::*kFlags[] = {
      &TDeviceData::bGetName,       &TDeviceData::bGateSelectable, &TDeviceData::bDACBoardRange,
      &TDeviceData::bDACChannelCal, &TDeviceData::bDACStream,      &TDeviceData::bDACDIOStream,
      &TDeviceData::bADCBulk,       &TDeviceData::bDIOStream,      &TDeviceData::bDIODebounce,
      &TDeviceData::bDIOSPI,        &TDeviceData::bSetCustomClocks, &TDeviceData::bClearFIFO};
  for (auto field : kWords) Update(slot.*field, fresh.*field);
  for (auto field : kFlags) Update(slot.*field, fresh.*field);
  Update(slot.FlashSectors, fresh.FlashSectors);
  Update(slot.DACsUsed, fresh.DACsUsed);
  Update(slot.RootClock, fresh.RootClock);
  Update(slot.RangeShift, fresh.RangeShift);
}

// What belongs to the device that was here rather than to the product: streams, saved blocks,
// the output image. Written only where it differs from a fresh device's, for the same reason.
void ResetDeviceState(TDeviceData& slot) {
  FreeStreamState(slot);
  // The fast scans' saved blocks belong to the device that was here: a reset must not write
  // them to the next one.
  for (std::vector<uint8_t>* saved :
       {&slot.FastITConfig, &slot.FastITBakConfig, &slot.ZRT_FastConfig, &slot.ZRT_FastBakConfig})
    if (!saved->empty()) saved->clear();
  Update(slot.StreamingBlockSize, DEFAULT_STREAMING_BLOCK_SIZE);
  slot.bDIOOpen = false;  // a digital stream of the slot's previous device is not open on this one
  // A refilled slot starts from zeros too.
  std::lock_guard lock(slot.DIOImageLock);
  if (slot.LastDIOData.size() != slot.DIOBytes)
    slot.LastDIOData.assign(slot.DIOBytes, 0);
  else if (std::any_of(slot.LastDIOData.begin(), slot.LastDIOData.end(), [](uint8_t b) { return b != 0; }))
    std::fill(slot.LastDIOData.begin(), slot.LastDIOData.end(), uint8_t(0));
}

}  // namespace

uint32_t EnsureDeviceCaps(uint32_t slotNumber) {
  TDeviceData& slot = DeviceTable[slotNumber];
  if (!slot.bGotHandle) return slot.bDeviceWasHere ? ERROR_DEVICE_REMOVED : ERROR_FILE_NOT_FOUND;
  if (slot.bOpen) return ERROR_SUCCESS;
  std::lock_guard<TMutex> lock(slot.CapsLock);
  if (slot.bOpen) return ERROR_SUCCESS;
  uint8_t descriptor[kDeviceDescriptorSize] = {};
  uint32_t code = ReadDeviceDescriptor(slotNumber, descriptor);
  if (code) {
    Update(slot.PID, DEVICE_NO_PID);
    return code;
  }
  // Worked out aside, then copied over field by field.
  auto fresh = std::make_unique<TDeviceData>();
  fresh->PID = uint32_t(descriptor[10]) | uint32_t(descriptor[11]) << 8;
  fresh->DACsUsed = slot.DACsUsed;  // kept unless the product sets it
  SetDefaults(*fresh);
  ApplyCapabilityTable(*fresh);
  if (!fresh->DIOConfigBits) fresh->DIOConfigBits = fresh->DIOBytes;
  UpdateCapabilities(slot, *fresh);
  ResetDeviceState(slot);
  slot.bOpen = true;
  return ERROR_SUCCESS;
}

uint32_t RequireFirmware20(uint32_t slotNumber) {
  TDeviceData& slot = DeviceTable[slotNumber];
  if (slot.bFirmware20) return ERROR_SUCCESS;
  uint8_t reply[3] = {};
  uint32_t size = sizeof(reply);
  uint32_t code = impl::GenericVendorRead(slotNumber, kFirmwareVersionRequest, kFirmwareVersionValue,
                                          kFirmwareVersionIndex, &size, reply);
  if (code) return code;
  bool extended = size >= 3 && OffersExtendedCommands(reply);
  if (!extended) return ERROR_NOT_SUPPORTED;
  slot.bFirmware20 = true;
  return ERROR_SUCCESS;
}

}  // namespace travix
