// Reads a recording back (usbmon_format.h), one packet at a time: a file of any size is
// streamed, never loaded whole. Every length is checked before it is used, so a truncated or
// damaged file ends with a code, never a crash.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "usbhost/record/usbmon_format.h"

namespace travix::usbhost::record {

struct TReplayRecord {
  uint64_t Index = 0;  // the packet's number, 1 for the first, as Wireshark counts them
  TUsbmonHeader Usb{};
  std::vector<uint8_t> Data;

  int64_t TimeMicroseconds() const { return Usb.Seconds * 1000000 + Usb.Microseconds; }
};

// Codes of Open and Next besides 0 and the file's open errors (2, 3, 5, ...).
constexpr uint32_t kReplayEmpty = 38;      // ERROR_HANDLE_EOF: 0 bytes, or less than a pcap file header
constexpr uint32_t kReplayNotUsbmon = 50;  // ERROR_NOT_SUPPORTED: no pcap file, or another link type
constexpr uint32_t kReplayDamaged = 13;    // ERROR_INVALID_DATA: a packet cut short or inconsistent

class TReplayReader {
 public:
  TReplayReader() = default;
  ~TReplayReader();
  TReplayReader(const TReplayReader&) = delete;
  TReplayReader& operator=(const TReplayReader&) = delete;

  // 0 once the file header is read and names a usbmon capture.
  uint32_t Open(const char* path);
  // Reads the next packet into `record`: 0; kReplayEmpty at the end of the file; kReplayDamaged
  // for a packet that is cut short or whose lengths disagree (reading stops there).
  uint32_t Next(TReplayRecord& record);

 private:
  std::FILE* file_ = nullptr;
  uint64_t read_ = 0;
  bool bStopped_ = false;
};

}  // namespace travix::usbhost::record
