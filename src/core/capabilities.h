// What a device can do: read once per fill from its device descriptor and the capability table.
#pragma once

#include <cstdint>

namespace travix {

struct TDeviceData;

// Reads the slot's device descriptor on the first use after a fill and sets the capability
// fields from the product ID. 0; 2 for an empty slot; 1617 for a removed one; 30 for a short
// descriptor (CyUSB path); a transfer code otherwise.
uint32_t EnsureDeviceCaps(uint32_t slot);

// Checks once per fill that the firmware has the extended commands (request 0xA3).
// 0, 50, or a code of GenericVendorRead.
uint32_t RequireFirmware20(uint32_t slot);

// Frees the slot's acquisition objects (bulk worker, continuous reader and pool, ring), joining
// their threads; on a refill and at unload.
void FreeStreamState(TDeviceData& slot);

}  // namespace travix
