// The recorder: USB transfers at the provider contract, written to a pcap file (usbmon_format.h)
// by a thread of its own. Transfers only queue their records; a full queue drops records (the
// file says where and how many) and never holds a transfer up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace travix::usbhost::record {

// One pcap packet waiting to be written.
struct TEvent {
  uint64_t Id = 0;
  uint8_t Type = 'S';
  uint8_t TransferType = 0;
  uint8_t Endpoint = 0;
  uint8_t Device = 0;
  bool HasSetup = false;
  uint8_t Setup[8] = {};
  int64_t TimeMicroseconds = 0;  // since 1970, from the system clock
  int32_t Status = 0;
  uint32_t Length = 0;
  uint32_t Win32 = 0;
  std::vector<uint8_t> Data;
};

// 0; 87 for a null or empty path; 123 for a control character in it; 183 while a recording runs; the file's open error (e.g. 3, 5)
// when it cannot be created; 8 when the writer thread cannot start.
uint32_t StartRecording(const char* path);
// Writes what is queued, closes the file. 0, also when no recording runs.
uint32_t StopRecording();
// Starts a recording when TRAVIX_RECORD names a file; only the first call looks.
void StartRecordingFromEnvironment();

bool Recording();  // cheap: one relaxed load
uint64_t NextUrbId();
int64_t NowMicroseconds();
// Queues an event of the running recording; drops it (and counts it) when the queue is full.
void Post(TEvent&& event);

// What the running (or the last) recording's queue went through; benchmarks read it.
struct TRecorderStats {
  uint64_t Lost = 0;              // records dropped for want of room, since the start
  size_t QueueHighEvents = 0;     // the most records queued at once
  size_t QueueHighBytes = 0;      // the most memory they held at once: records and their data
};
TRecorderStats RecorderStats();

// The queue's room in events (default 65536; at most 64 MiB of data in any case); tests make
// it tiny to see records dropped.
void SetQueueLimit(size_t events);

}  // namespace travix::usbhost::record
