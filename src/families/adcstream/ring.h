// The ring of ring acquisition: the pool's callback thread copies every buffer into it, and
// ADC_ReadData takes whole scans out of it.
//
// One writer (the pool's callback thread) and one reader (ADC_ReadData) share it without a lock.
// Besides the two indexes, both sides count the samples they have moved since the start, so the
// reader can tell a ring the writer has lapped (an overrun) from a full one: the writer announces
// how far it is about to write before it copies, and the reader checks that announcement after
// copying. The samples themselves are moved with relaxed atomic accesses, so a reader that the
// writer overtakes reads stale or new samples (and then finds the lap), never a torn one.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "os/win32.h"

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

  // Nothing more will arrive: readers waiting stop waiting.
  void MarkEnded();
};

// The writer's side: one buffer of the pool, or the final call.
void RingWrite(TRingAcqData& ring, const uint16_t* pBuf, uint32_t BufSize, uint32_t Flags);

// The same for the slot's ring; Context is the device index.
void RingCallback(uint16_t* pBuf, uint32_t BufSize, uint32_t Flags, uint32_t Context);

}  // namespace travix
