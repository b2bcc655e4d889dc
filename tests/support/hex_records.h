// Intel HEX records for tests of firmware loading, with their checksums.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace travix::test {

// One record: ":" count address type data checksum, upper case.
inline std::string HexRecord(uint16_t address, const std::vector<uint8_t>& data, uint8_t type = 0) {
  std::string line = ":";
  char digits[3];
  uint8_t sum = 0;
  auto add = [&](uint8_t byte) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    line += digits;
    sum = uint8_t(sum + byte);
  };
  add(uint8_t(data.size()));
  add(uint8_t(address >> 8));
  add(uint8_t(address));
  add(type);
  for (uint8_t byte : data) add(byte);
  add(uint8_t(-sum));
  return line;
}

inline std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

}  // namespace travix::test
