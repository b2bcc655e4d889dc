// UTF-16 text from devices turned into the 8-bit text the exports hand out.
#pragma once

#include <cstddef>
#include <cstdint>

namespace travix {

// Converts `count` UTF-16 units to `count` bytes of 8-bit text. Windows uses the system ANSI
// code page (a character it cannot show becomes its default character; a double-byte result is
// cut to `count` bytes). Elsewhere there is no such code page: units 0 to 255 are Latin-1 and
// stay one byte each, any other unit becomes '?', so the character counts stay true.
void WideToAnsi(const uint16_t* units, size_t count, char* out);

}  // namespace travix
