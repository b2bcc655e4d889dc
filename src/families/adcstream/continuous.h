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
