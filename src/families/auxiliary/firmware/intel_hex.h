// Intel HEX images for the EZ-USB boot loader: the data records, in file order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace travix::firmware {

struct THexChunk {
  uint16_t Addr;
  std::vector<uint8_t> Data;
};

using THexChunks = std::vector<THexChunk>;

// Every non-empty line must be a whole record: ":", hexadecimal digits only, a byte count that
// matches the data, and a checksum that makes the record's bytes sum to 0 modulo 256. One bad
// line rejects the file (empty result). Only data records (type 00) give chunks; extended
// address, start and end records are ignored.
THexChunks ParseIntelHex(const std::vector<std::string>& lines);

}  // namespace travix::firmware
