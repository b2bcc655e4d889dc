// The CyUSB driver's 38-byte transfer header, sent in front of every transfer on that path.
#pragma once

#include <cstdint>
#include <cstring>

namespace travix {

constexpr uint32_t CYUSB_HEADER_SIZE = 38;
constexpr uint32_t CYUSB_CONTROL_TIMEOUT = 42;  // the driver's business; sent unchanged
constexpr uint32_t IOCTL_CYUSB_CONTROL_TRANSFER = 0x220020;  // 38-byte header + data stage, both ways
constexpr uint32_t IOCTL_CYUSB_DATA_TRANSFER = 0x22004B;     // header in, data buffer out
constexpr uint32_t IOCTL_CYUSB_ABORT_PIPE = 0x220044;        // one byte in: the endpoint address

inline void PutLE16(uint8_t* at, uint16_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}

inline void PutLE32(uint8_t* at, uint32_t value) {
  PutLE16(at, uint16_t(value));
  PutLE16(at + 2, uint16_t(value >> 16));
}

// Header of a control transfer whose data stage of `length` bytes follows it in the buffer.
inline void BuildCyControlHeader(uint8_t* header, uint8_t requestType, uint8_t request, uint16_t value,
                                 uint16_t index, uint32_t length) {
  std::memset(header, 0, CYUSB_HEADER_SIZE);
  header[0] = requestType;
  header[1] = request;
  PutLE16(header + 2, value);
  PutLE16(header + 4, index);
  PutLE16(header + 6, uint16_t(length));
  PutLE32(header + 8, CYUSB_CONTROL_TIMEOUT);
  header[13] = 0;  // endpoint 0
  PutLE32(header + 26, 0);
  PutLE32(header + 30, CYUSB_HEADER_SIZE);
  PutLE32(header + 34, uint16_t(length));
}

// Header of a bulk transfer on a pipe; the endpoint address gives the direction.
inline void BuildCyDataHeader(uint8_t* header, uint8_t pipeId) {
  std::memset(header, 0, CYUSB_HEADER_SIZE);
  header[13] = pipeId;
}

inline uint16_t GetLE16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
inline uint32_t GetLE32(const uint8_t* at) { return GetLE16(at) | uint32_t{GetLE16(at + 2)} << 16; }

struct TCyControlSetup {
  uint8_t RequestType, Request;
  uint16_t Value, Index, Length;
};
// The setup packet a control header carries, whether or not a driver would accept it.
inline TCyControlSetup CyControlSetupOf(const uint8_t* header) {
  return {header[0], header[1], GetLE16(header + 2), GetLE16(header + 4), GetLE16(header + 6)};
}
// The setup packet of a control header that a driver accepts: the buffers hold the header and
// the data stage (its length's low 16 bits in the header), endpoint 0, and every byte not
// named above is 0. False for anything else.
inline bool ParseCyControlHeader(const uint8_t* header, uint32_t inSize, uint32_t outSize, TCyControlSetup& setup) {
  if (inSize < CYUSB_HEADER_SIZE || outSize != inSize) return false;
  setup = CyControlSetupOf(header);
  if (((inSize - CYUSB_HEADER_SIZE) & 0xFFFF) != setup.Length) return false;
  for (uint32_t i = 12; i < 30; ++i)
    if (header[i] != 0) return false;
  return GetLE32(header + 30) == CYUSB_HEADER_SIZE && GetLE32(header + 34) == setup.Length;
}

// A bulk transfer's header as a driver accepts it: the endpoint address and nothing else.
inline bool IsCyDataHeader(const uint8_t* header) {
  for (uint32_t i = 0; i < CYUSB_HEADER_SIZE; ++i)
    if (i != 13 && header[i] != 0) return false;
  return true;
}

}  // namespace travix
