// The requests that identify a device: its descriptor, name and firmware version.
#pragma once

#include <cstdint>

namespace travix {

inline constexpr uint8_t kGetDescriptorRequest = 0x06;  // standard: a USB descriptor, type:index in value (IN)
inline constexpr uint8_t kDeviceDescriptorType = 1;
inline constexpr uint16_t kDeviceDescriptorValue = kDeviceDescriptorType << 8;  // the device descriptor, index 0
inline constexpr uint32_t kDeviceDescriptorSize = 18;

inline constexpr uint8_t kNameRequest = 0x06;      // vendor: the product name as a string descriptor (IN)
inline constexpr uint16_t kNameValue = 0x0302;     // string descriptor 2

inline constexpr uint8_t kFirmwareVersionRequest = 0xA3;  // the firmware's 3-byte version answer (IN)
inline constexpr uint16_t kFirmwareVersionValue = 0x8000;
inline constexpr uint16_t kFirmwareVersionIndex = 1;

// Whether a 3-byte version answer offers the extended command set (the extended request, the
// latch record and the debounced lines).
inline constexpr bool OffersExtendedCommands(const uint8_t* version) {
  return version[0] != 0xFF && version[0] >= 3 && (version[2] & 0x02);
}

}  // namespace travix
