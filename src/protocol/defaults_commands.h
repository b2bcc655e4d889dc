// The power-on defaults sub-commands of the extended request (kExtendedRequest,
// dio_requests.h), shared by the library and the simulated firmware so the two cannot drift.
#pragma once

#include <cstdint>

namespace travix {

// The value the library puts in the value field of the sub-commands that change the defaults
// (save, restore, write table); the firmware carries them out only when it finds it there.
inline constexpr uint16_t EXT_WRITE_GUARD = 0xA5C3;

inline constexpr uint16_t kDefaultsSaveState = 0x10;       // saves the outputs as the power-on state
inline constexpr uint16_t kDefaultsRestoreFactory = 0x11;  // back to the factory table
inline constexpr uint16_t kDefaultsReadTable = 0x20;       // the table (IN)
inline constexpr uint16_t kDefaultsWriteTable = 0x22;      // the table, whole (OUT)
inline constexpr uint32_t kDefaultsTableMax = 1024;

}  // namespace travix
