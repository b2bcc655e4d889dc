// Starting and ending continuous acquisition, shared by the callback starts and the ring.
#pragma once

#include <cstdint>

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
};

// A bulk acquisition with bytes left, or a continuous acquisition, holds the device.
bool StreamBusy(const TDeviceData& slot);

// 0, or 1784 for a buffer size the reader cannot fill in whole packets, or a buffer count
// beyond what the pool can count.
uint32_t CheckStreamBuffers(uint32_t bufSize, uint32_t bufCount);

// Creates the pool and its callback thread, then the reader, starts the reader and returns once
// the device has been told to start (or the reader has ended). An idle bulk-acquisition worker is
// freed. Throws (std::bad_alloc, std::runtime_error) with nothing left behind on the slot.
void LaunchStream(uint32_t slot, const TStreamStart& start);

}  // namespace travix
