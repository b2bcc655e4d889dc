// Block-queue acquisition: continuous acquisition whose buffers the library keeps in a queue
// for the application to take, on its own thread, with TRAVIX_BlockQueueTake. No callback runs
// into the application, so a caller whose calls are expensive to receive (an interpreter with a
// global lock) pays one call per block and nothing on the library's threads.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "os/thread/mutex.h"
#include "travix/travix.h"

namespace travix {

struct TBlockQueue {
  explicit TBlockQueue(uint32_t maxQueued) : MaxQueued(maxQueued) {}

  struct TBlock {
    std::vector<uint16_t> Samples;
    TTravixBlockInfo Info{};
  };

  // The pool's callback thread: one buffer, or the final call. Never waits for the taker: a
  // full queue drops the buffer and counts it for the next block taken.
  void Put(const uint16_t* samples, uint32_t bytes, uint32_t flags);
  // Nothing more will arrive (the final call, or the pool went without it).
  void MarkEnded();
  // The taker: 0 with the next block copied to `buffer`; 121 when none came within `timeoutMs`;
  // 38 once the acquisition has ended and every block was taken; 122 for a buffer too small
  // (the block stays queued, *info says its size).
  uint32_t Take(uint16_t* buffer, uint32_t bufferBytes, TTravixBlockInfo* info, uint32_t timeoutMs);
  TTravixBlockQueueStatus Status();

 private:
  const uint32_t MaxQueued;  // 0: no limit
  TMutex Mutex;
  TCondition Ready;
  std::deque<TBlock> Blocks;
  std::vector<std::vector<uint16_t>> Spare;  // taken blocks' storage, reused by Put
  bool bEnded = false;
  uint64_t NextIndex = 0;
  uint64_t NextSample = 0;
  uint32_t DroppedBlocks = 0;  // since the last block queued
  uint64_t DroppedSamples = 0;
  uint64_t AllDroppedBlocks = 0;  // since the start
  uint64_t AllDroppedSamples = 0;
};

}  // namespace travix
