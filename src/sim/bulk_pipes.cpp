// The bulk pipes. An IN read takes the bytes TRAVIX_SimBulkInPush or a handler queued, then
// what the pipe's source has ready; with nothing there it waits as the driver would: for data
// a source promises, for the driver's time-out (InWaitMs), an unplug or the close of the handle
// it came through, or an abort of the pipe; a read ended so keeps what it holds (995). OUT
// writes are kept for TRAVIX_SimBulkOutTake.
#include <algorithm>

#include "sim/firmware.h"
#include "sim/requests.h"
#include "os/thread/mutex.h"

namespace travix::sim {

namespace {

uint64_t DeadlineFor(uint32_t waitMs, uint64_t now) {
  return waitMs == INFINITE ? TInSource::kNothingComing : now + uint64_t{waitMs} * 1'000'000;
}

// A read that waits ends when its handle closes or its pipe is aborted, with the bytes the
// source had sent into it.
uint32_t EndCancelled(TSimDevice& device, uint8_t pipeId, uint8_t* data, uint32_t length, uint32_t* transferred) {
  TInSource* source = device.InSource(pipeId);
  *transferred = source ? source->ReadCancelled(device, data, length, Now()) : 0;
  return ERROR_OPERATION_ABORTED;
}

uint32_t ReadIn(TSimDevice& device, TByteRing& queued, uint8_t pipeId, uint8_t* data, uint32_t length,
                uint32_t* transferred, std::unique_lock<TMutex>& lock, const std::atomic<bool>* cancelled) {
  TClockReader reader(device, pipeId);
  uint64_t start = Now();
  const uint64_t aborts = device.PipeAborts(pipeId);
  for (;;) {
    if (queued.Size() > 0) {
      *transferred = static_cast<uint32_t>(queued.Take(data, length));
      return 0;
    }
    uint64_t now = Now();
    uint64_t retryAt = TInSource::kNothingComing;
    if (TInSource* source = device.InSource(pipeId)) {
      uint32_t made = source->Read(device, data, length, now, &retryAt);
      if (made > 0) {
        if (source->Continues(device)) reader.ComesBack();
        *transferred = made;
        return 0;
      }
    }
    if (device.IsUnplugged()) return ERROR_DEVICE_NOT_CONNECTED;
    if ((cancelled && cancelled->load(std::memory_order_acquire)) || device.PipeAborts(pipeId) != aborts)
      return EndCancelled(device, pipeId, data, length, transferred);
    // Nothing coming: the driver's time-out alone decides; 0 means none at all.
    if (retryAt == TInSource::kNothingComing && device.InWaitMs == 0) return ERROR_SEM_TIMEOUT;
    uint64_t deadline = device.InWaitMs == 0 ? TInSource::kNothingComing : DeadlineFor(device.InWaitMs, start);
    if (now >= deadline) return ERROR_SEM_TIMEOUT;
    // A promise already due that gave nothing (rounding) is kept a nanosecond later, so that a
    // clock that only moves to deadlines still moves.
    if (retryAt <= now) retryAt = now + 1;
    reader.WaitUntil(lock, std::min(deadline, retryAt < TInSource::kUntilWoken ? retryAt : deadline));
  }
}

}  // namespace

uint32_t DispatchBulk(TSimDevice& device, uint8_t pipeId, uint8_t* data, uint32_t length, uint32_t* transferred,
                      std::unique_lock<TMutex>& lock, const std::atomic<bool>* cancelled) {
  TByteRing* pipe = device.PipeData(pipeId);
  if (!pipe) return ERROR_INVALID_PARAMETER;  // the drivers refuse such transfers before this
  if (pipeId & 0x80) return ReadIn(device, *pipe, pipeId, data, length, transferred, lock, cancelled);
  uint32_t accepted = std::min(length, device.OutAcceptBytes);
  pipe->Push(data, accepted);
  firmware::DacBulkOut(device, pipeId, data, accepted);
  *transferred = accepted;
  return 0;
}

}  // namespace travix::sim
