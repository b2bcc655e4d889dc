// Starting and ending continuous acquisition, shared by the callback starts and the ring.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/device_data.h"
#include "travix/travix.h"

namespace travix {

struct TStreamStart {
  uint32_t BufSize = 0;
  uint32_t BufCount = 0;
  PContCallback Callback = nullptr;
  uint32_t Context = 0;
  bool bClocked = false;
  uint16_t DivisorA = 0;
  uint16_t DivisorB = 0;
  std::function<void(uint16_t* pBuf, uint32_t BufSize, uint32_t Flags)> Sink;  // see TADCContBufWorker
  std::shared_ptr<TRingAcqData> Ring;  // put in the slot with the threads, for ADC_ReadData
  std::shared_ptr<TBlockQueue> Queue;  // the same, for TRAVIX_BlockQueueTake
};

// The pool's sink that feeds `feed` (a ring's or a block queue's), held as long as the pool lives.
template <class TFeed>
std::function<void(uint16_t*, uint32_t, uint32_t)> SinkOf(std::shared_ptr<TFeed> feed) {
  return [feed](uint16_t* pBuf, uint32_t size, uint32_t flags) { (*feed)(pBuf, size, flags); };
}

// A counter-clocked start at *pHz scans per second: the divisors into `start`, counters 1 and 2
// of block 0 set for them and the rate achieved written back. 87 for a rate that is not above 0
// or that two 16-bit counters cannot make, 4 when the device is busy (nothing sent then).
uint32_t PrepareClockedStart(uint32_t deviceIndex, double* pHz, TStreamStart& start);

// A bulk acquisition with bytes left, or a continuous acquisition, holds the device. Takes the
// slot's stream lock.
bool StreamBusy(const TDeviceData& slot);

// 0, or 1784 for a buffer size the reader cannot fill in whole packets, or a buffer count
// beyond what the pool can count.
uint32_t CheckStreamBuffers(uint32_t bufSize, uint32_t bufCount);

// Creates the pool and its callback thread, then the reader, and under the slot's stream lock
// (checking the slot is still free: 4 otherwise) puts them and the ring in the slot, starts them
// and waits until the device has been told to start. An idle bulk-acquisition worker is freed.
// A start request that failed is returned with nothing left behind on the slot; so is a throw
// (std::bad_alloc, std::runtime_error).
uint32_t LaunchStream(uint32_t slot, const TStreamStart& start);

}  // namespace travix
