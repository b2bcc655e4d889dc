// Continuous acquisition: the two start exports, the end and the pool statistics.
#include "families/adcstream/continuous.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "families/adcstream/block_queue.h"
#include "families/adcstream/cont_acq.h"
#include "families/adcstream/cont_buf.h"
#include "families/adcstream/ring.h"
#include "families/adcstream/stream_limits.h"
#include "families/adc/acquisition_busy.h"
#include "families/counter/counter.h"
#include "core/device_table.h"
#include "api/impl.h"

namespace travix {

namespace {

bool StreamBusyLocked(const TDeviceData& slot) {
  return adc::BulkAcquisitionHasBytesLeftLocked(slot) || slot.ADCContAcqWorker || slot.ADCContBufWorker ||
         slot.bScanRunning;
}

// The stream objects of one acquisition once they have left the slot; freed in this order (the
// reader, which fills the pool, before the pool) when the holder goes.
struct TTakenStream {
  TOwnedPtr<TADCContAcqWorker> Reader;
  TOwnedPtr<TADCContBufWorker> Pool;
  std::shared_ptr<TRingAcqData> Ring;
  ~TTakenStream() {
    Reader.Free();
    Pool.Free();
  }
};

// Under the slot's stream lock.
void TakeStream(TDeviceData& slot, TTakenStream& taken) {
  taken.Reader = slot.ADCContAcqWorker.Take();
  taken.Pool = slot.ADCContBufWorker.Take();
  taken.Ring = slot.pRingAcqData.Take();
}

class TEvent {
 public:
  TEvent() : Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (!Handle) throw std::runtime_error("continuous acquisition: no start event");
  }
  ~TEvent() { CloseHandle(Handle); }
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;
  const HANDLE Handle;
};

}  // namespace

bool StreamBusy(const TDeviceData& slot) {
  std::lock_guard lock(slot.StreamLock);
  return StreamBusyLocked(slot);
}

uint32_t CheckStreamBuffers(uint32_t bufSize, uint32_t bufCount) {
  // A size of 0 would read nothing for ever.
  if (bufSize == 0 || (bufSize & 511)) return ERROR_INVALID_USER_BUFFER;
  if (bufCount > kContSemaphoreMax) return ERROR_INVALID_USER_BUFFER;
  return CheckStreamLimits(bufSize, bufCount);
}

uint32_t LaunchStream(uint32_t slotNumber, const TStreamStart& start) {
  TDeviceData& slot = DeviceTable[slotNumber];
  auto reader = std::make_unique<TADCContAcqWorker>();
  auto pool = std::make_unique<TADCContBufWorker>(start.BufSize, start.BufCount, start.Callback, start.Context,
                                                  reader.get());
  pool->Sink = start.Sink;
  TEvent started;
  reader->MyBufThread = pool.get();
  reader->hStartEvent = started.Handle;
  reader->DI = slotNumber;
  reader->TargetPipe = 0x86;
  reader->bCounterControl = start.bClocked;
  reader->DivisorA = start.DivisorA;
  reader->DivisorB = start.DivisorB;
  TTakenStream failed;
  TOwnedPtr<TADCWorker> idle;
  uint32_t code = ERROR_SUCCESS;
  {
    // Started under the lock, so a refill or an end on another thread meets the whole
    // acquisition or none of it. None of these threads takes the lock before the start event.
    std::lock_guard lock(slot.StreamLock);
    if (StreamBusyLocked(slot)) return ERROR_TOO_MANY_OPEN_FILES;
    idle = slot.ADCWorker.Take();  // idle, or the busy check would have refused the start
    reader->Device = CurrentSlotDevice(slotNumber);
    TADCContAcqWorker* running = reader.get();
    TADCContBufWorker* callbacks = pool.get();
    slot.ADCContAcqWorker.Reset(reader.release());
    slot.ADCContBufWorker.Reset(pool.release());
    slot.pRingAcqData.Reset(start.Ring);
    slot.pBlockQueue.Reset(start.Queue);
    callbacks->Start();
    running->Start();
    const HANDLE waits[2] = {started.Handle, running->Handle()};
    WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    code = running->StartCode.load(std::memory_order_acquire);
    if (code) TakeStream(slot, failed);  // freed below, without the lock: no final call is made
  }
  idle.Free();
  return code;
}

namespace {

uint32_t PrepareStreamSlot(uint32_t& deviceIndex) {
  uint32_t code = PrepareDevice(deviceIndex);
  if (code) return code;
  return DeviceTable[deviceIndex].bADCBulk ? ERROR_SUCCESS : ERROR_BAD_TOKEN_TYPE;
}

}  // namespace

uint32_t impl::ADC_BulkContinuousCallbackStart(uint32_t DeviceIndex, uint32_t BufSize, uint32_t BaseBufCount,
                                               uint32_t Context, PContCallback pCallback) {
  if (uint32_t code = PrepareStreamSlot(DeviceIndex)) return code;
  if (uint32_t code = CheckStreamBuffers(BufSize, BaseBufCount)) return code;
  if (!pCallback) return ERROR_INVALID_PARAMETER;
  if (StreamBusy(DeviceTable[DeviceIndex])) return ERROR_TOO_MANY_OPEN_FILES;
  TStreamStart start;
  start.BufSize = BufSize;
  start.BufCount = BaseBufCount;
  start.Callback = pCallback;
  start.Context = Context;
  return LaunchStream(DeviceIndex, start);
}

uint32_t impl::ADC_BulkContinuousCallbackStartClocked(uint32_t DeviceIndex, uint32_t BufSize,
                                                      uint32_t BaseBufCount, uint32_t Context,
                                                      PContCallback pCallback, double* pHz) {
  if (uint32_t code = PrepareStreamSlot(DeviceIndex)) return code;
  if (uint32_t code = CheckStreamBuffers(BufSize, BaseBufCount)) return code;
  if (!pCallback || !pHz) return ERROR_INVALID_PARAMETER;
  TStreamStart start;
  if (uint32_t code = PrepareClockedStart(DeviceIndex, pHz, start)) return code;
  start.BufSize = BufSize;
  start.BufCount = BaseBufCount;
  start.Callback = pCallback;
  start.Context = Context;
  return LaunchStream(DeviceIndex, start);
}

uint32_t PrepareClockedStart(uint32_t deviceIndex, double* pHz, TStreamStart& start) {
  TDeviceData& slot = DeviceTable[deviceIndex];
  // A rate of 0, below 0 or not a number has no divisors; refused before anything is sent.
  // Rates too low for two 16-bit counters get the slowest pair, whose rate is written back.
  double rate = *pHz;
  uint16_t divisorA = 0, divisorB = 0;
  if (!(rate > 0) || !FindCounterCounts(slot.RootClock, rate, divisorA, divisorB)) return ERROR_INVALID_PARAMETER;
  if (StreamBusy(slot)) return ERROR_TOO_MANY_OPEN_FILES;
  impl::CTR_8254Mode(deviceIndex, 0, 1, 2);
  impl::CTR_8254Mode(deviceIndex, 0, 2, 3);
  *pHz = rate;
  start.bClocked = true;
  start.DivisorA = divisorA;
  start.DivisorB = divisorB;
  return ERROR_SUCCESS;
}

uint32_t impl::ADC_BulkContinuousEnd(uint32_t DeviceIndex, uint32_t* pIOStatus) {
  uint32_t code = PrepareStreamSlot(DeviceIndex);
  // A removed device's acquisition can still be ended, so its threads and pool do not outlive it.
  if (code && !(code == ERROR_DEVICE_REMOVED && DeviceIndex < DEVICE_SLOT_COUNT)) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  TTakenStream taken;
  {
    std::lock_guard lock(slot.StreamLock);
    TakeStream(slot, taken);
  }
  if (!taken.Reader || !taken.Pool) return code ? code : ERROR_HANDLE_EOF;
  TADCContAcqWorker& reader = *taken.Reader.Get();
  TADCContBufWorker& pool = *taken.Pool.Get();
  const uint32_t before = reader.IOStatus.load(std::memory_order_acquire);
  if (pIOStatus) *pIOStatus = before;
  reader.EndReading();  // the device is stopped and its held bytes collected
  pool.SignalEnd();
  pool.WaitFor();  // every filled buffer delivered, then the final call
  if (code) return code;
  // The end's own failure (a device that left during it: 1617), or a transfer error that ended
  // the reading while the end began, which the status could not show yet.
  if (uint32_t failed = reader.EndCode.load(std::memory_order_acquire)) return failed;
  const uint32_t after = reader.IOStatus.load(std::memory_order_acquire);
  return after != before ? after : ERROR_SUCCESS;
}

uint32_t impl::ADC_BulkContinuousDebug(uint32_t DeviceIndex, uint32_t* pBlankBufs, uint32_t* pAccessingBufs,
                                       uint32_t* pDataBufs) {
  if (uint32_t code = PrepareStreamSlot(DeviceIndex)) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  std::lock_guard lock(slot.StreamLock);
  if (!slot.ADCContAcqWorker || !slot.ADCContBufWorker) return ERROR_HANDLE_EOF;
  if (!pBlankBufs || !pAccessingBufs || !pDataBufs) return ERROR_INVALID_PARAMETER;
  slot.ADCContBufWorker->GetDebugStats(*pBlankBufs, *pAccessingBufs, *pDataBufs);
  return ERROR_SUCCESS;
}

}  // namespace travix
