// Pieces the digital I/O exports share: mask lengths and the two request directions.
#pragma once

#include <cstdint>

#include "core/device_data.h"
#include "api/impl.h"

namespace travix::dio {

inline uint32_t DirectionBytes(const TDeviceData& slot) { return (slot.DIOConfigBits + 7) / 8; }
inline uint32_t TristateBytes(const TDeviceData& slot) { return (slot.Tristates + 7) / 8; }

inline uint32_t SendOut(uint32_t slot, uint8_t request, uint16_t value, uint16_t index, uint32_t size,
                        const void* data) {
  return impl::GenericVendorWrite(slot, request, value, index, size, const_cast<void*>(data));
}

// An IN request into buffer; size: the bytes asked for, then the bytes received.
inline uint32_t ReadIn(uint32_t slot, uint8_t request, uint16_t value, uint16_t index, uint32_t& size,
                       void* buffer) {
  return impl::GenericVendorRead(slot, request, value, index, &size, buffer);
}

}  // namespace travix::dio

namespace travix::dio {

// PrepareDevice, then the check that the firmware has the extended commands (50 when not):
// the opening of every export that uses requests 0x3C, 0x14 or 0x15.
uint32_t PrepareExtended(uint32_t& deviceIndex);

}  // namespace travix::dio
