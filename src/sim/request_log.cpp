/*
 * Recent transfers are kept in two rings, one of records and one of their data bytes. First, Next
 * and DataEnd only grow and are taken modulo the ring size on access. Append evicts what it is
 * about to overwrite, so a record from Entry must go through CopyData before a later Append reuses
 * its slot or bytes.
 */
#include "sim/request_log.h"

#include <algorithm>
#include <cstring>

namespace travix::sim {

TRequestLog::TRequestLog()
    : pRecords(new TLogRecord[kMaxEntries]), pData(new uint8_t[kDataBytes]) {}

void TRequestLog::Append(const TTravixSimTransfer& transfer, const uint8_t* data, uint32_t length) {
  if (!bCapture || !data) length = 0;
  length = std::min(length, kDataBytes);
  if (length > 0) {
    // Entries whose copy the new bytes overwrite leave the log, oldest first.
    uint64_t newEnd = DataEnd + length;
    if (newEnd > kDataBytes) {
      uint64_t oldestKept = newEnd - kDataBytes;
      while (First < Next && pRecords[First % kMaxEntries].DataPos < oldestKept) ++First;
    }
    uint32_t at = static_cast<uint32_t>(DataEnd % kDataBytes);
    // The copy wraps at the ring's end: 10 bytes at position 4194300 put 4 there and the other 6
    // at the start.
    uint32_t head = std::min(length, kDataBytes - at);
    std::memcpy(&pData[at], data, head);
    std::memcpy(&pData[0], data + head, length - head);
  }
  if (Next - First == kMaxEntries) ++First;
  TLogRecord& record = pRecords[Next % kMaxEntries];
  record.Transfer = transfer;
  record.DataPos = DataEnd;
  record.DataLen = length;
  DataEnd += length;
  ++Next;
}

const TLogRecord* TRequestLog::Entry(uint32_t n) const {
  if (n >= Count()) return nullptr;
  return &pRecords[(First + n) % kMaxEntries];
}

void TRequestLog::CopyData(const TLogRecord& record, uint8_t* out) const {
  if (record.DataLen == 0) return;
  uint32_t at = static_cast<uint32_t>(record.DataPos % kDataBytes);
  uint32_t head = std::min(record.DataLen, kDataBytes - at);
  std::memcpy(out, &pData[at], head);
  std::memcpy(out + head, &pData[0], record.DataLen - head);
}

}  // namespace travix::sim
