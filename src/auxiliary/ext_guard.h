// The value the library puts in the value field of the extended sub-commands that change the
// power-on defaults (0x10, 0x11, 0x22). The simulated firmware checks against this same
// constant, so the two cannot drift; a real firmware carries the same number.
#pragma once

#include <cstdint>

namespace travix {

constexpr uint16_t EXT_WRITE_GUARD = 0xA5C3;

}  // namespace travix
