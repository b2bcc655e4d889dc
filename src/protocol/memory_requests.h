// The requests on the device's memories: EEPROM, flash and the boot loader's RAM, and the
// EEPROM addresses the families use.
#pragma once

#include <cstdint>

namespace travix {

inline constexpr uint8_t kEepromRequest = 0xA2;      // EEPROM bytes at the value's address (IN and OUT)
inline constexpr uint8_t kFlashRequest = 0xB5;       // flash words at index:value (IN reads, OUT programs)
inline constexpr uint8_t kFlashEraseRequest = 0xFC;  // erases the 64 KiB flash sector the index names (OUT)
inline constexpr uint8_t kLoaderRequest = 0xA0;      // EZ-USB RAM at the value's address (OUT)

inline constexpr uint16_t kCpuControlAddress = 0xE600;  // EZ-USB CPU control register: bit 0 holds the CPU

inline constexpr uint16_t kRangeLimitsAddress = 0x1D00;      // ZRT range-limits record
inline constexpr uint16_t kReferenceTargetAddress = 0x1DF2;  // ADC calibration reference target
inline constexpr uint16_t kSerialNumberAddress = 0x1DF8;     // 8-byte serial number
inline constexpr uint16_t kUserAreaBase = 0x1E00;            // the 256-byte user area

}  // namespace travix
