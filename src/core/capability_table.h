// The capability table: what each product ID can do, as data.
#pragma once

#include <cstdint>

#include "core/device_data.h"

namespace travix {

// Raised whenever a row of the table is added or changed, so a tool or a report can tell which
// products a build knows.
inline constexpr uint32_t kCapabilityTableRevision = 1;

// Applies the table's row for slot.PID to a slot whose fields hold their defaults; a product ID
// that is not listed keeps them all.
void ApplyCapabilityTable(TDeviceData& slot);

}  // namespace travix
