// Ring acquisition: the ring record, its callback and the ring start.
#include "adcstream/ring.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "adcstream/continuous.h"
#include "core/device_table.h"
#include "exports/impl.h"

namespace travix {

TRingAcqData::TRingAcqData(uint32_t samples) : RingBuffer(samples) {
  hSem = CreateSemaphoreW(nullptr, 0, 1, nullptr);
  if (!hSem) throw std::runtime_error("ring: no semaphore");
}

TRingAcqData::~TRingAcqData() { CloseHandle(hSem); }

// Copies one buffer into the ring in a fixed order: announce in WriteReserved, copy, publish in
// SamplesWritten, wake the reader. It never waits for the reader, so unread samples are
// overwritten when the reader falls behind.
void RingCallback(uint16_t* pBuf, uint32_t BufSize, uint32_t Flags, uint32_t Context) {
  if (Context >= DEVICE_SLOT_COUNT) return;
  TRingAcqData* ring = DeviceTable[Context].pRingAcqData.Get();
  if (!ring) return;
  if (Flags & TRAVIX_CONT_FINAL) {
    // Readers waiting for more stop waiting.
    ring->bEnded.store(true, std::memory_order_release);
    ReleaseSemaphore(ring->hSem, 1, nullptr);
    return;
  }
  uint32_t n = BufSize / 2;
  if (n == 0) return;
  const uint32_t length = uint32_t(ring->RingBuffer.size());
  const uint64_t written = ring->SamplesWritten.load(std::memory_order_relaxed);
  ring->WriteReserved.store(written + n, std::memory_order_relaxed);
  // Keeps the announcement ahead of the sample writes; otherwise a reader could copy overwritten
  // samples and still find the old WriteReserved.
  std::atomic_thread_fence(std::memory_order_release);
  uint32_t at = ring->iNextWrite.load(std::memory_order_relaxed);
  uint32_t space = length - at;
  uint16_t* ringData = ring->RingBuffer.data();
  // A buffer that exactly fills the tail takes the else branch, so the index returns to 0 and
  // never equals length. With length 2048, at 1800 and n 512, 248 samples go to the tail and 264
  // to the front, and at becomes 264.
  if (n < space) {
    std::memcpy(ringData + at, pBuf, n * 2u);
    at += n;
  } else {
    std::memcpy(ringData + at, pBuf, space * 2u);
    std::memcpy(ringData, pBuf + space, (n - space) * 2u);
    at = n - space;
  }
  ring->iNextWrite.store(at, std::memory_order_relaxed);
  ring->SamplesWritten.store(written + n, std::memory_order_release);
  ReleaseSemaphore(ring->hSem, 1, nullptr);  // already signalled: stays so
}

uint32_t impl::ADC_BulkContinuousRingStart(uint32_t DeviceIndex, uint32_t RingBufferSize,
                                           uint32_t PacketsPerBuffer) {
  if (uint32_t code = PrepareDevice(DeviceIndex)) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  if (!slot.bADCBulk) return ERROR_BAD_TOKEN_TYPE;
  const uint32_t ringBytes = RingBufferSize & ~511u;
  if (ringBytes < 4096) return ERROR_INVALID_USER_BUFFER;
  // No buffer may exceed the ring, because the callback wraps at most once per copy.
  if (PacketsPerBuffer > ringBytes / 512) return ERROR_INVALID_USER_BUFFER;
  // Zero picks about an eighth of the ring: 10000 requested bytes round down to 9728, which gives
  // 3 packets, or 1536 bytes.
  const uint32_t bufSize = PacketsPerBuffer ? PacketsPerBuffer * 512 : (ringBytes + 4095) / 4096 * 512;
  // Checked before the ring is touched, since a running callback could be writing into the vector
  // that assign refills.
  if (StreamBusy(slot)) return ERROR_TOO_MANY_OPEN_FILES;
  // A ring kept from an earlier start is sized and emptied anew; it is freed by the end, or
  // here when the start fails.
  try {
    if (!slot.pRingAcqData) slot.pRingAcqData.Reset(new TRingAcqData(0));
    TRingAcqData& ring = *slot.pRingAcqData.Get();
    ring.RingBuffer.assign(ringBytes / 2, 0);
    ring.iNextRead = 0;
    ring.iNextWrite = 0;
    ring.SamplesWritten = 0;
    ring.WriteReserved = 0;
    ring.SamplesRead = 0;
    ring.bEnded = false;
    WaitForSingleObject(ring.hSem, 0);  // no wake-up left from before
    // Comes last, as the callback may run from here on and needs the ring ready.
    LaunchStream(DeviceIndex, {bufSize, 3, RingCallback, DeviceIndex});
  } catch (...) {
    slot.pRingAcqData.Free();
    throw;
  }
  return ERROR_SUCCESS;
}

}  // namespace travix
