// A device's request log: the most recent transfers with copies of their data stages, in
// storage fixed at attach, so that logging allocates nothing and a long stream or a
// benchmark does not grow memory. Guarded by the device's mutex.
#pragma once

#include <cstdint>
#include <memory>

#include "travix/travix_sim.h"

namespace travix::sim {

struct TLogRecord {
  TTravixSimTransfer Transfer;
  uint64_t DataPos;  // position of the data copy in the log's byte stream
  uint32_t DataLen;
};

class TRequestLog {
 public:
  static constexpr uint32_t kMaxEntries = 4096;
  // Room for data copies. Older entries leave the log once their copy is overwritten; a data
  // stage longer than this keeps its first kDataBytes bytes.
  static constexpr uint32_t kDataBytes = 4u << 20;

  TRequestLog();

  void Append(const TTravixSimTransfer& transfer, const uint8_t* data, uint32_t length);
  uint32_t Count() const { return static_cast<uint32_t>(Next - First); }
  // Entry n counts from the oldest entry kept; null past the end.
  const TLogRecord* Entry(uint32_t n) const;
  void CopyData(const TLogRecord& record, uint8_t* out) const;
  void Clear() { First = Next; }
  void SetCapture(bool capture) { bCapture = capture; }

 private:
  // Both are left uninitialised: pages are only touched as entries arrive.
  std::unique_ptr<TLogRecord[]> pRecords;
  std::unique_ptr<uint8_t[]> pData;
  uint64_t First = 0;    // sequence number of the oldest entry
  uint64_t Next = 0;     // sequence number of the next entry
  uint64_t DataEnd = 0;  // stream position of the next data byte
  bool bCapture = true;
};

}  // namespace travix::sim
