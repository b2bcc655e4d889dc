// What a device can do, through the C interface: the capability fields of a slot, the digital
// output image under its lock, finding devices without reading them, and the library's version.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "core/capabilities.h"
#include "core/capability_table.h"
#include "core/device_table.h"
#include "core/enumeration.h"
#include "api/impl.h"
#include "usbhost/usbhost.h"

#ifndef TRAVIX_VERSION_MAJOR
// Only the major number is tested, so a build that defines it must define the minor and patch
// numbers too; otherwise all three are zero.
#define TRAVIX_VERSION_MAJOR 0
#define TRAVIX_VERSION_MINOR 0
#define TRAVIX_VERSION_PATCH 0
#endif

namespace travix {

namespace {

// The smallest StructSize accepted: the size field and one more word.
constexpr uint32_t kMinStructSize = 8;

// Copies what fits of `full` into the caller's structure, its StructSize kept.
template <class T>
void CopyGrowing(const T& full, T* caller) {
  // A caller with a shorter structure gets just the leading fields, and one with a longer
  // structure keeps its own tail untouched. New fields must therefore be added at the end of T.
  uint32_t size = std::min<uint32_t>(caller->StructSize, sizeof(T));
  // StructSize has to be the first member, as its four bytes are skipped on both sides. Callers
  // check kMinStructSize first: a size below 4 would make the subtraction wrap around. With the
  // minimum of 8, one word is copied.
  std::memcpy(reinterpret_cast<char*>(caller) + sizeof(uint32_t), reinterpret_cast<const char*>(&full) + sizeof(uint32_t),
              size - sizeof(uint32_t));
}

bool SlotIsSimulated(TDeviceData& slot) {
  if (!slot.bCyUSB) return usbhost::IsSimulatedDevice(slot.hWinUSBFile);
  // On the CyUSB path the handles live in the table, which ReleaseHandles closes and empties under
  // this mutex, so it is held while the first entry is used. An empty table answers false.
  WaitForSingleObject(slot.hHandleTableMutex, INFINITE);
  bool simulated = !slot.HandleTable.empty() && usbhost::IsSimulatedDevice(slot.HandleTable.front().hDevice);
  ReleaseMutex(slot.hHandleTableMutex);
  return simulated;
}

// Translates the slot's fields to the public feature bits, which are independent of the table's
// own flag positions. A capability missing from this list is not reported to callers.
uint32_t FeatureBits(const TDeviceData& d) {
  struct {
    bool bHas;
    uint32_t Bit;
  } const features[] = {
      {d.bADCBulk, TRAVIX_FEATURE_ADC_BULK},          {d.bDIOStream, TRAVIX_FEATURE_DIO_STREAM},
      {d.bDIOSPI, TRAVIX_FEATURE_DIO_SPI},             {d.bDACStream, TRAVIX_FEATURE_DAC_STREAM},
      {d.bDACDIOStream, TRAVIX_FEATURE_DAC_DIO_STREAM}, {d.bDACBoardRange, TRAVIX_FEATURE_DAC_BOARD_RANGE},
      {d.bDACChannelCal, TRAVIX_FEATURE_DAC_CHANNEL_CAL}, {d.bGateSelectable, TRAVIX_FEATURE_GATE_SELECT},
      {d.bDIODebounce, TRAVIX_FEATURE_DIO_DEBOUNCE},   {d.bSetCustomClocks, TRAVIX_FEATURE_CUSTOM_CLOCKS},
      {d.bClearFIFO, TRAVIX_FEATURE_CLEAR_FIFO},       {d.bGetName, TRAVIX_FEATURE_NAME},
  };
  uint32_t bits = 0;
  for (const auto& feature : features)
    if (feature.bHas) bits |= feature.Bit;
  return bits;
}

}  // namespace

uint32_t impl::TRAVIX_QueryCapabilities(uint32_t DeviceIndex, TTravixCapabilities* pCaps) {
  // Comes before the check of pCaps, so a device error is reported ahead of a bad structure. It
  // also replaces DEVICE_INDEX_FIRST or DEVICE_INDEX_ONLY with the real slot number, which the
  // array access below relies on.
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  if (!pCaps || pCaps->StructSize < kMinStructSize) return ERROR_INVALID_PARAMETER;
  TDeviceData& d = DeviceTable[DeviceIndex];
  TTravixCapabilities caps{};
  caps.Slot = DeviceIndex;
  caps.ProductId = d.PID;
  caps.DriverPath = d.bCyUSB ? TRAVIX_DRIVER_PATH_CYUSB : TRAVIX_DRIVER_PATH_WINUSB;
  caps.Simulated = SlotIsSimulated(d) ? 1 : 0;
  caps.Features = FeatureBits(d);
  caps.CounterClockHz = d.RootClock;
  caps.DIOBytes = d.DIOBytes;
  caps.DIODirectionBits = d.DIOConfigBits;
  caps.DIOTristateBits = d.Tristates;
  caps.CounterBlocks = d.Counters;
  caps.ADCChannels = d.ADCChannels;
  caps.ADCMuxChannels = d.ADCMUXChannels;
  caps.ADCConfigBytes = d.ConfigBytes;
  caps.ImmediateADCs = d.ImmADCs;
  caps.ImmediateDACs = d.ImmDACs;
  // DACsUsed is signed, so a negative value is raised to 0 rather than turning into a huge
  // unsigned count. Products without DAC streaming report 0 whatever the field holds.
  caps.DACStreamChannels = d.bDACStream ? uint32_t(std::max<int32_t>(d.DACsUsed, 0)) : 0;
  caps.FlashSectors = uint32_t(std::max<int32_t>(d.FlashSectors, 0));
  caps.WatchdogBytes = d.WDGBytes;
  CopyGrowing(caps, pCaps);
  return ERROR_SUCCESS;
}

uint32_t impl::TRAVIX_ReadDIOImage(uint32_t DeviceIndex, uint8_t* pData, uint32_t* pSize) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  if (!pSize) return ERROR_INVALID_PARAMETER;
  TDeviceData& d = DeviceTable[DeviceIndex];
  // Held across both the size and the copy, so the caller gets one consistent image even if
  // another thread writes or a refill zeroes it.
  std::lock_guard<TMutex> lock(d.DIOImageLock);
  uint32_t room = *pSize;
  uint32_t size = uint32_t(d.LastDIOData.size());
  *pSize = size;
  // The needed size is already stored by now, so a caller can pass a room of 0 to learn it: with a
  // 4-byte image, *pSize becomes 4 and this code is returned.
  if (room < size) return ERROR_INSUFFICIENT_BUFFER;
  if (!pData && room) return ERROR_INVALID_PARAMETER;
  // An empty image with no room succeeds with a null pData, which must not reach memcpy.
  if (size) std::memcpy(pData, d.LastDIOData.data(), size);
  return ERROR_SUCCESS;
}

// Bit n stands for slot n, so slots 0 and 3 give 9. Unlike GetDevices it does not call
// EnsureDeviceCaps, so a slot counts as soon as it holds an open device, even if its descriptor
// could not be read.
uint32_t impl::TRAVIX_EnumerateDevices() {
  EnumerateDevices();
  uint32_t mask = 0;
  for (uint32_t slot = 0; slot < DEVICE_SLOT_COUNT; ++slot)
    if (DeviceTable[slot].bGotHandle) mask |= 1u << slot;
  return mask;
}

// Needs no device index and touches no slot.
uint32_t impl::TRAVIX_GetLibraryInfo(TTravixLibraryInfo* pInfo) {
  if (!pInfo || pInfo->StructSize < kMinStructSize) return ERROR_INVALID_PARAMETER;
  TTravixLibraryInfo info{};
  info.VersionMajor = TRAVIX_VERSION_MAJOR;
  info.VersionMinor = TRAVIX_VERSION_MINOR;
  info.VersionPatch = TRAVIX_VERSION_PATCH;
  info.CapabilityTableRevision = kCapabilityTableRevision;
#if defined(_WIN32) || defined(TRAVIX_HAVE_LIBUSB)
  // Stays 0 from the initialization above in a build with neither Windows nor libusb.
  info.HardwareProvider = 1;
#endif
  CopyGrowing(info, pInfo);
  return ERROR_SUCCESS;
}

}  // namespace travix
