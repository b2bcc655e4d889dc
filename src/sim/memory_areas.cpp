/*
 * Maps an area number to a pointer and size inside one device, then copies bytes in or out.
 * AccessMemory calls the function kAreas holds for that number and checks the TArea it returns
 * before any copy. The pointer is borrowed from the device, so the caller's hold on the mutex must
 * last for the whole call.
 */
#include "sim/memory_areas.h"

#include <cstring>

#include "travix/travix_sim.h"

namespace travix::sim {

namespace {

using TAreaOf = TArea (*)(TSimDevice& device);

TArea EepromArea(TSimDevice& device) { return {device.Eeprom.data(), kEepromSize}; }
TArea FlashArea(TSimDevice& device) { return {device.pFlash.get(), kFlashSize}; }
TArea LoaderArea(TSimDevice& device) { return {device.pLoaderMemory.get(), kLoaderMemorySize}; }
TArea FirmwareVersionArea(TSimDevice& device) {
  return {device.FirmwareVersion.data(), static_cast<uint32_t>(device.FirmwareVersion.size())};
}

constexpr TAreaOf kAreas[] = {
    EepromArea,           // TRAVIX_SIM_AREA_EEPROM
    FlashArea,            // TRAVIX_SIM_AREA_FLASH
    LoaderArea,           // TRAVIX_SIM_AREA_LOADER
    DioOutArea,           // TRAVIX_SIM_AREA_DIO_OUT
    DioInArea,            // TRAVIX_SIM_AREA_DIO_IN
    DacOutArea,           // TRAVIX_SIM_AREA_DAC_OUT
    AdcConfigArea,        // TRAVIX_SIM_AREA_ADC_CONFIG
    AdcCalArea,           // TRAVIX_SIM_AREA_ADC_CAL
    FirmwareVersionArea,  // TRAVIX_SIM_AREA_FW_VERSION
};
// An area number is an index into the table, so a new function must stand at its constant's
// position.
static_assert(sizeof kAreas / sizeof kAreas[0] == TRAVIX_SIM_AREA_FW_VERSION + 1);

}  // namespace

uint32_t AccessMemory(TSimDevice& device, uint32_t area, uint32_t offset, void* buffer, uint32_t size, bool write) {
  if (area >= sizeof kAreas / sizeof kAreas[0]) return ERROR_INVALID_PARAMETER;
  TArea memory = kAreas[area](device);
  if (!memory.Bytes) return ERROR_BAD_TOKEN_TYPE;
  // Summed in 64 bits: offset 0xFFFFFFFF with size 2 gives 0x100000001 and fails, where 32 bits
  // would wrap to 1 and pass.
  if (uint64_t{offset} + size > memory.Size) return ERROR_BAD_LENGTH;
  if (size == 0) return 0;
  if (!buffer) return ERROR_INVALID_PARAMETER;
  if (write)
    std::memcpy(memory.Bytes + offset, buffer, size);
  else
    std::memcpy(buffer, memory.Bytes + offset, size);
  return 0;
}

}  // namespace travix::sim
