// The capability table: what each product ID can do, as data.
#pragma once

#include <cstdint>

#include "core/device_data.h"

namespace travix {

// Applies the table's row for slot.PID to a slot whose fields hold their defaults; a product ID
// that is not listed keeps them all.
void ApplyCapabilityTable(TDeviceData& slot);

}  // namespace travix
