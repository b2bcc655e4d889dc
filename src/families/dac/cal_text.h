// The text form of a DAC channel's calibration table: one integer per line, 65536 lines.
// A pure function over bytes, so it can be tested and fuzzed without a file or a device.
#pragma once

#include <cstddef>
#include <cstdint>

namespace travix {

constexpr uint32_t DAC_CAL_WORDS = 65536;

// Fills table[0..65535] from `size` bytes of calibration text (`text` may be null when size is
// 0). Lines end in CR, LF or CR LF; the end of the text ends the last line. Empty lines are
// skipped; every other line, stripped of characters below 33 at both ends, must be one signed
// 32-bit integer: an optional sign, then decimal digits, or hexadecimal digits after "$", "x",
// "X", "0x" or "0X". The low 16 bits of the n-th value go to table[n]; text after the 65536th
// value is ignored.
// 0; 38 (ERROR_HANDLE_EOF) when fewer than 65536 values are found; 13 (ERROR_INVALID_DATA)
// for a line that is not such an integer. table is left partly written on failure.
uint32_t ParseDacCalText(const uint8_t* text, size_t size, uint16_t* table);

// One trimmed line as ParseDacCalText reads it. False when it is not an integer.
bool ParseDacCalValue(const uint8_t* begin, const uint8_t* end, int32_t& value);

}  // namespace travix
