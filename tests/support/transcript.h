// What a session against a device gave, every result and byte appended: two sessions (recorded
// and replayed) compare as byte strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "travix/travix.h"

namespace travix::test {

struct TTranscript {
  std::vector<uint8_t> Bytes;
  void Add(uint32_t value) { Bytes.insert(Bytes.end(), reinterpret_cast<uint8_t*>(&value), reinterpret_cast<uint8_t*>(&value) + 4); }
  void Add(const void* data, size_t size) { Bytes.insert(Bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size); }
};

// The device's identity: product, name, digital bytes, counters and serial number.
inline void IdentitySession(uint32_t slot, TTranscript& out) {
  uint32_t pid = 0, nameSize = 32, dio = 0, counters = 0;
  char name[32] = {};
  out.Add(QueryDeviceInfo(slot, &pid, &nameSize, name, &dio, &counters));
  out.Add(pid), out.Add(name, nameSize), out.Add(dio), out.Add(counters);
  uint64_t serial = 0;
  out.Add(GetDeviceSerialNumber(slot, &serial));
  out.Add(&serial, sizeof serial);
}

}  // namespace travix::test
