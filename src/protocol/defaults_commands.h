// The power-on defaults sub-commands of the extended request 0x3C, shared by the library and
// the simulated firmware so the two cannot drift.
#pragma once

#include <cstdint>

namespace travix {

// The value the library puts in the value field of the sub-commands that change the defaults
// (save, restore, write table); the firmware carries them out only when it finds it there.
constexpr uint16_t EXT_WRITE_GUARD = 0xA5C3;

constexpr uint8_t kExtendedRequest = 0x3C;
constexpr uint16_t kDefaultsSaveState = 0x10;
constexpr uint16_t kDefaultsRestoreFactory = 0x11;
constexpr uint16_t kDefaultsReadTable = 0x20;
constexpr uint16_t kDefaultsWriteTable = 0x22;
constexpr uint32_t kDefaultsTableMax = 1024;

}  // namespace travix
