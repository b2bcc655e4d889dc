// Block-queue acquisition: the queue, its start and the take.
#include "families/adcstream/block_queue.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include "families/adcstream/continuous.h"
#include "core/device_table.h"
#include "api/impl.h"

namespace travix {

namespace {

int64_t SinceEpochNs(std::chrono::time_point<std::chrono::steady_clock> t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

int64_t UtcNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The pool's sink: the pool holds the queue through it, and when the pool goes (an end, a
// failed start) the queue is marked ended, so no taker waits on.
class TQueueFeed {
 public:
  explicit TQueueFeed(std::shared_ptr<TBlockQueue> queue) : Queue(std::move(queue)) {}
  ~TQueueFeed() { Queue->MarkEnded(); }
  TQueueFeed(const TQueueFeed&) = delete;
  TQueueFeed& operator=(const TQueueFeed&) = delete;
  void operator()(uint16_t* pBuf, uint32_t bytes, uint32_t flags) { Queue->Put(pBuf, bytes, flags); }

 private:
  std::shared_ptr<TBlockQueue> Queue;
};

// The pool's callback when a sink takes the calls: never called.
void NoCallback(uint16_t*, uint32_t, uint32_t, uint32_t) {}

}  // namespace

void TBlockQueue::Put(const uint16_t* samples, uint32_t bytes, uint32_t flags) {
  // MarkEnded locks the mutex itself, so this must return before Put takes it.
  if (flags & TRAVIX_CONT_FINAL) return MarkEnded();
  const uint32_t count = bytes / 2;
  // Both clocks are read before the lock, so waiting for a taker to release it does not shift the
  // arrival times.
  const auto arrived = std::chrono::steady_clock::now();
  const int64_t utc = UtcNs();
  std::lock_guard hold(Mutex);
  // Index and first sample advance for dropped buffers too, so a taker sees the gap. With a limit
  // of 2 and buffers of 100 samples, blocks 0 and 1 are queued and 2 is dropped; after one take,
  // the next block has index 3, first sample 300, and reports 1 dropped block and 100 dropped
  // samples.
  const uint64_t index = NextIndex++;
  const uint64_t first = NextSample;
  NextSample += count;
  // A full queue loses the newest buffer; the blocks already waiting stay as they are.
  if (MaxQueued != 0 && Blocks.size() >= MaxQueued) {
    ++DroppedBlocks;
    DroppedSamples += count;
    ++AllDroppedBlocks;
    AllDroppedSamples += count;
    return;
  }
  TBlock block;
  // Reusing a taken block's vector spares an allocation when its capacity is large enough.
  if (!Spare.empty()) {
    block.Samples = std::move(Spare.back());
    Spare.pop_back();
  }
  block.Samples.assign(samples, samples + count);
  block.Info = {count * 2, flags & TRAVIX_CONT_NEW_BUFFER, index, first, DroppedBlocks, DroppedSamples,
                uint64_t(SinceEpochNs(arrived)), utc};
  // The counts have just gone into this block's info, so they restart here; the totals since the
  // start live in the AllDropped fields.
  DroppedBlocks = 0;
  DroppedSamples = 0;
  Blocks.push_back(std::move(block));
  Ready.notify_all();
}

// Wakes every waiting taker, including those with an infinite time-out, which nothing but a block
// or the end releases.
void TBlockQueue::MarkEnded() {
  {
    std::lock_guard hold(Mutex);
    bEnded = true;
  }
  Ready.notify_all();
}

uint32_t TBlockQueue::Take(uint16_t* buffer, uint32_t bufferBytes, TTravixBlockInfo* info, uint32_t timeoutMs) {
  std::unique_lock lock(Mutex);
  auto ready = [&] { return !Blocks.empty() || bEnded; };
  if (timeoutMs == INFINITE) {
    Ready.wait(lock, ready);
  } else if (!ready()) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The deadline is fixed once, so spurious wake-ups or blocks grabbed by another taker do not
    // lengthen the wait. After a time-out the queue is still checked below, so a block that came
    // at the last moment is delivered.
    while (!ready() && Ready.wait_until(lock, until) != std::cv_status::timeout) {
    }
  }
  // The end is reported only once the queue is empty, so blocks queued before it can still be
  // taken.
  if (Blocks.empty()) return bEnded ? ERROR_HANDLE_EOF : ERROR_SEM_TIMEOUT;
  TBlock& block = Blocks.front();
  *info = block.Info;
  // The info is already filled and the block still queued, so the caller can retry with a buffer
  // of the size it gives.
  if (bufferBytes < block.Info.bytes) return ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(buffer, block.Samples.data(), block.Info.bytes);
  // The storage must be moved out before pop_front destroys the block.
  Spare.push_back(std::move(block.Samples));
  Blocks.pop_front();
  return ERROR_SUCCESS;
}

// One lock covers all the fields, so the counts belong to the same moment.
TTravixBlockQueueStatus TBlockQueue::Status() {
  std::lock_guard hold(Mutex);
  return {NextIndex, NextSample, AllDroppedBlocks, AllDroppedSamples, uint32_t(Blocks.size()), bEnded ? 1u : 0u};
}

uint32_t impl::TRAVIX_BlockQueueStart(uint32_t DeviceIndex, uint32_t BufSize, uint32_t MaxQueued, double* pHz) {
  if (uint32_t code = PrepareDevice(DeviceIndex)) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  if (!slot.bADCBulk) return ERROR_BAD_TOKEN_TYPE;
  if (uint32_t code = CheckStreamBuffers(BufSize, 0)) return code;
  TStreamStart start;
  if (pHz) {
    if (uint32_t code = PrepareClockedStart(DeviceIndex, pHz, start)) return code;
  } else if (StreamBusy(slot)) {
    return ERROR_TOO_MANY_OPEN_FILES;
  }
  auto queue = std::make_shared<TBlockQueue>(MaxQueued);
  start.BufSize = BufSize;
  start.BufCount = 3;
  start.Callback = NoCallback;
  start.Context = DeviceIndex;
  // The feed takes its own share of the queue, so this must come before the move on the next line.
  start.Sink = SinkOf(std::make_shared<TQueueFeed>(queue));
  start.Queue = std::move(queue);
  return LaunchStream(DeviceIndex, start);
}

uint32_t impl::TRAVIX_BlockQueueTake(uint32_t DeviceIndex, uint16_t* pBuffer, uint32_t BufferBytes,
                                     TTravixBlockInfo* pInfo, uint32_t TimeoutMs) {
  if (uint32_t code = PrepareDevice(DeviceIndex)) return code;
  if (!pBuffer || !pInfo) return ERROR_INVALID_PARAMETER;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  std::shared_ptr<TBlockQueue> queue;
  {
    // The lock covers only the copying of the pointer. Take may wait for long, and holding
    // StreamLock meanwhile would block whoever else needs it; the share keeps the queue alive even
    // if the slot lets go of it.
    std::lock_guard lock(slot.StreamLock);
    queue = slot.pBlockQueue.Share();
  }
  if (!queue) return ERROR_HANDLE_EOF;
  return queue->Take(pBuffer, BufferBytes, pInfo, TimeoutMs);
}

uint32_t impl::TRAVIX_BlockQueueStatus(uint32_t DeviceIndex, TTravixBlockQueueStatus* pStatus) {
  if (uint32_t code = PrepareDevice(DeviceIndex)) return code;
  if (!pStatus) return ERROR_INVALID_PARAMETER;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  std::shared_ptr<TBlockQueue> queue;
  {
    std::lock_guard lock(slot.StreamLock);
    queue = slot.pBlockQueue.Share();
  }
  if (!queue) return ERROR_HANDLE_EOF;
  *pStatus = queue->Status();
  return ERROR_SUCCESS;
}

}  // namespace travix
