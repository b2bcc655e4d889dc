#include "families/dac/cal_text.h"

namespace travix {

namespace {

constexpr uint32_t kEndOfText = 38;    // ERROR_HANDLE_EOF
constexpr uint32_t kInvalidData = 13;  // ERROR_INVALID_DATA

bool IsLineEnd(uint8_t c) { return c == '\r' || c == '\n'; }
bool IsBlank(uint8_t c) { return c < 33; }

int DigitValue(uint8_t c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Skips a hexadecimal prefix; false when there is none.
bool SkipHexPrefix(const uint8_t*& p, const uint8_t* end) {
  if (p < end && (*p == '$' || *p == 'x' || *p == 'X')) {
    ++p;
    return true;
  }
  if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    return true;
  }
  return false;
}

}  // namespace

bool ParseDacCalValue(const uint8_t* begin, const uint8_t* end, int32_t& value) {
  const uint8_t* p = begin;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const bool hex = SkipHexPrefix(p, end);
  // Decimal values must fit a signed 32-bit integer; hexadecimal ones fill its 32 bits.
  const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  if (p == end) return false;
  uint64_t magnitude = 0;
  for (; p < end; ++p) {
    int digit = DigitValue(*p, hex);
    if (digit < 0) return false;
    magnitude = magnitude * (hex ? 16 : 10) + uint64_t(digit);
    if (magnitude > limit) return false;
  }
  uint32_t bits = uint32_t(magnitude);
  value = int32_t(negative ? 0u - bits : bits);
  return true;
}

uint32_t ParseDacCalText(const uint8_t* text, size_t size, uint16_t* table) {
  size_t position = 0;
  for (uint32_t word = 0; word < DAC_CAL_WORDS;) {
    // The text ends in an implied line end, so a last line without one still counts.
    if (position > size) return kEndOfText;
    size_t lineEnd = position;
    while (lineEnd < size && !IsLineEnd(text[lineEnd])) ++lineEnd;
    if (lineEnd == position) {  // an empty line
      ++position;
      continue;
    }
    const uint8_t* begin = text + position;
    const uint8_t* end = text + lineEnd;
    while (begin < end && IsBlank(*begin)) ++begin;
    while (end > begin && IsBlank(end[-1])) --end;
    int32_t value = 0;
    if (!ParseDacCalValue(begin, end, value)) return kInvalidData;
    table[word++] = uint16_t(uint32_t(value));
    position = lineEnd + 1;
  }
  return 0;
}

}  // namespace travix
