// Ring acquisition: the ring record, its callback and the ring start.
#include "families/adcstream/ring.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "families/adcstream/continuous.h"
#include "families/adcstream/stream_limits.h"
#include "core/device_table.h"
#include "api/impl.h"

namespace travix {

TRingAcqData::TRingAcqData(uint32_t samples) : RingBuffer(samples) {
  hSem = CreateSemaphoreW(nullptr, 0, 1, nullptr);
  if (!hSem) throw std::runtime_error("ring: no semaphore");
}

TRingAcqData::~TRingAcqData() { CloseHandle(hSem); }

void TRingAcqData::MarkEnded() {
  bEnded.store(true, std::memory_order_release);
  ReleaseSemaphore(hSem, 1, nullptr);
}

void RingWrite(TRingAcqData& ring, const uint16_t* pBuf, uint32_t BufSize, uint32_t Flags) {
  if (Flags & TRAVIX_CONT_FINAL) return ring.MarkEnded();
  const uint32_t n = BufSize / 2;
  const uint32_t length = uint32_t(ring.RingBuffer.size());
  if (n == 0 || length == 0) return;
  const uint64_t written = ring.SamplesWritten.load(std::memory_order_relaxed);
  ring.WriteReserved.store(written + n, std::memory_order_relaxed);
  uint32_t at = ring.iNextWrite.load(std::memory_order_relaxed);
  uint16_t* ringData = ring.RingBuffer.data();
  // Each sample is released, so a reader that sees it also sees the announcement before it.
  for (uint32_t i = 0; i < n; ++i) {
    std::atomic_ref<uint16_t>(ringData[at]).store(pBuf[i], std::memory_order_release);
    if (++at == length) at = 0;
  }
  ring.iNextWrite.store(at, std::memory_order_relaxed);
  ring.SamplesWritten.store(written + n, std::memory_order_release);
  ReleaseSemaphore(ring.hSem, 1, nullptr);  // already signalled: stays so
}

void RingCallback(uint16_t* pBuf, uint32_t BufSize, uint32_t Flags, uint32_t Context) {
  if (Context >= DEVICE_SLOT_COUNT) return;
  TDeviceData& slot = DeviceTable[Context];
  std::shared_ptr<TRingAcqData> ring;
  {
    std::lock_guard lock(slot.StreamLock);
    ring = slot.pRingAcqData.Share();
  }
  if (ring) RingWrite(*ring, pBuf, BufSize, Flags);
}

namespace {

// The pool's sink of a ring acquisition: the pool holds the ring through it, and when the pool
// goes (an end, a failed start, a refill) the ring is marked ended, so no reader waits on.
class TRingFeed {
 public:
  explicit TRingFeed(std::shared_ptr<TRingAcqData> ring) : Ring(std::move(ring)) {}
  ~TRingFeed() { Ring->MarkEnded(); }
  TRingFeed(const TRingFeed&) = delete;
  TRingFeed& operator=(const TRingFeed&) = delete;
  void operator()(uint16_t* pBuf, uint32_t BufSize, uint32_t Flags) { RingWrite(*Ring, pBuf, BufSize, Flags); }

 private:
  std::shared_ptr<TRingAcqData> Ring;
};

}  // namespace

uint32_t impl::ADC_BulkContinuousRingStart(uint32_t DeviceIndex, uint32_t RingBufferSize,
                                           uint32_t PacketsPerBuffer) {
  if (uint32_t code = PrepareDevice(DeviceIndex)) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  if (!slot.bADCBulk) return ERROR_BAD_TOKEN_TYPE;
  const uint32_t ringBytes = RingBufferSize & ~511u;
  if (ringBytes < 4096) return ERROR_INVALID_USER_BUFFER;
  if (uint32_t code = CheckRingLimit(ringBytes)) return code;
  if (PacketsPerBuffer > ringBytes / 512) return ERROR_INVALID_USER_BUFFER;
  const uint32_t bufSize = PacketsPerBuffer ? PacketsPerBuffer * 512 : (ringBytes + 4095) / 4096 * 512;
  if (StreamBusy(slot)) return ERROR_TOO_MANY_OPEN_FILES;
  // Each start has a ring of its own: a reader of an earlier one may still hold that.
  auto ring = std::make_shared<TRingAcqData>(ringBytes / 2);
  TStreamStart start;
  start.BufSize = bufSize;
  start.BufCount = 3;
  start.Callback = RingCallback;
  start.Context = DeviceIndex;
  start.Sink = SinkOf(std::make_shared<TRingFeed>(ring));
  start.Ring = std::move(ring);
  return LaunchStream(DeviceIndex, start);
}

}  // namespace travix
