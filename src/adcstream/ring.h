// The ring of ring acquisition: the pool's callback thread copies every buffer into it, and
// ADC_ReadData takes whole scans out of it.
//
// One writer (the ring callback) and one reader (ADC_ReadData) share it without a lock. Besides
// the two indexes, both sides count the samples they have moved since the start, so the reader
// can tell a ring the writer has lapped (an overrun) from a full one: the writer announces how far
// it is about to write before it copies, and the reader checks that announcement after copying.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/win32.h"

namespace travix {

struct TRingAcqData {
  explicit TRingAcqData(uint32_t samples);  // throws when memory or the semaphore cannot be had
  ~TRingAcqData();
  TRingAcqData(const TRingAcqData&) = delete;
  TRingAcqData& operator=(const TRingAcqData&) = delete;

  std::vector<uint16_t> RingBuffer;
  std::atomic<uint32_t> iNextRead{0};
  std::atomic<uint32_t> iNextWrite{0};
  HANDLE hSem = nullptr;  // initial 0, maximum 1: data has arrived (or the stream has ended)

  std::atomic<uint64_t> SamplesWritten{0};  // published after each copy
  std::atomic<uint64_t> WriteReserved{0};   // announced before each copy
  uint64_t SamplesRead = 0;                 // the reader's alone
  std::atomic<bool> bEnded{false};          // the final call came: nothing more will arrive
  std::vector<uint16_t> Scratch;            // the reader's copy of a scan across the ring's end
};

// The ring's PContCallback; Context is the device index.
void RingCallback(uint16_t* pBuf, uint32_t BufSize, uint32_t Flags, uint32_t Context);

}  // namespace travix
