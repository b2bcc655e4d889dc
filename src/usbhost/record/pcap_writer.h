// Writes recorder events as pcap packets (usbmon_format.h).
#pragma once

#include <cstdio>

#include "usbhost/record/recorder.h"

namespace travix::usbhost::record {

// Device number of the side records (opens, closes, lost records): no real device has it.
constexpr uint8_t kSideDevice = 0;
// The loss marker: an error event (type 'E', status -ENOBUFS) on the side device; its `Length` holds the number of records lost, its time the first one's.
constexpr int32_t kLostStatus = -105;  // -ENOBUFS

TEvent LossMarker(uint64_t lost, int64_t firstLostTime);

class TPcapWriter {
 public:
  explicit TPcapWriter(FILE* file);  // writes the file header
  ~TPcapWriter() { Close(); }
  TPcapWriter(const TPcapWriter&) = delete;
  TPcapWriter& operator=(const TPcapWriter&) = delete;

  void Write(const TEvent& event);
  void Flush();
  void Close();

 private:
  FILE* file_;
};

}  // namespace travix::usbhost::record
