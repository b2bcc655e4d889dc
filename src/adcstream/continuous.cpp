// Continuous acquisition: the two start exports, the end and the pool statistics.
#include "adcstream/continuous.h"

#include <cmath>
#include <memory>
#include <stdexcept>

#include "adcstream/cont_acq.h"
#include "adcstream/cont_buf.h"
#include "adcstream/ring.h"
#include "adc/acquisition_busy.h"
#include "counter/counter.h"
#include "core/device_table.h"
#include "exports/impl.h"

namespace travix {

// A bulk worker with no bytes left does not count, which is why LaunchStream may free it. A reader
// that stopped on an error still does, until ADC_BulkContinuousEnd takes it off the slot.
bool StreamBusy(const TDeviceData& slot) {
  return adc::BulkAcquisitionHasBytesLeft(slot) || slot.ADCContAcqWorker || slot.ADCContBufWorker;
}

// The mask lets only multiples of 512 through: 1024 & 511 is 0, but 1000 & 511 is 488 and is
// refused.
uint32_t CheckStreamBuffers(uint32_t bufSize, uint32_t bufCount) {
  // A size of 0 would read nothing for ever.
  if (bufSize == 0 || (bufSize & 511)) return ERROR_INVALID_USER_BUFFER;
  if (bufCount > kContSemaphoreMax) return ERROR_INVALID_USER_BUFFER;
  return ERROR_SUCCESS;
}

void LaunchStream(uint32_t slotNumber, const TStreamStart& start) {
  TDeviceData& slot = DeviceTable[slotNumber];
  auto reader = std::make_unique<TADCContAcqWorker>();
  auto pool = std::make_unique<TADCContBufWorker>(start.BufSize, start.BufCount, start.Callback, start.Context,
                                                  reader.get());
  // The callback thread starts before the reader, so the first filled buffer already has a
  // consumer.
  pool->Start();
  HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!started) throw std::runtime_error("continuous acquisition: no start event");
  // Every field set here must be in place before running->Start(): Execute reads them without a
  // lock, and SendStart needs the divisors at once.
  reader->MyBufThread = pool.get();
  reader->hStartEvent = started;
  reader->DI = slotNumber;
  reader->TargetPipe = 0x86;
  reader->bCounterControl = start.bClocked;
  reader->DivisorA = start.DivisorA;
  reader->DivisorB = start.DivisorB;
  // release() empties the unique_ptr, so the pointer is kept for the start and the wait below.
  TADCContAcqWorker* running = reader.get();
  slot.ADCContAcqWorker.Reset(reader.release());
  slot.ADCContBufWorker.Reset(pool.release());
  running->Start();
  // Execute sets the event once the start request has returned, whether it succeeded or not. The
  // thread's own handle ends the wait if the thread finishes without setting it. Execute uses the
  // event just once, so it can be closed after the wait.
  const HANDLE waits[2] = {started, running->Handle()};
  WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  CloseHandle(started);
  slot.ADCWorker.Free();  // idle, or the busy check would have refused the start
}

namespace {

uint32_t PrepareStreamSlot(uint32_t& deviceIndex) {
  uint32_t code = PrepareDevice(deviceIndex);
  if (code) return code;
  return DeviceTable[deviceIndex].bADCBulk ? ERROR_SUCCESS : ERROR_BAD_TOKEN_TYPE;
}

// A removed device's acquisition can still be ended, so its threads and pool do not outlive it.
bool EndableAfterRemoval(uint32_t code, uint32_t deviceIndex) {
  // The index is checked before it is used on the table; the order of these conditions matters.
  return code == ERROR_DEVICE_REMOVED && deviceIndex < DEVICE_SLOT_COUNT &&
         DeviceTable[deviceIndex].ADCContAcqWorker;
}

}  // namespace

uint32_t impl::ADC_BulkContinuousCallbackStart(uint32_t DeviceIndex, uint32_t BufSize, uint32_t BaseBufCount,
                                               uint32_t Context, PContCallback pCallback) {
  // Arguments are judged before the busy check, so a bad buffer size is reported as such even
  // while a stream runs.
  if (uint32_t code = PrepareStreamSlot(DeviceIndex)) return code;
  if (uint32_t code = CheckStreamBuffers(BufSize, BaseBufCount)) return code;
  if (!pCallback) return ERROR_INVALID_PARAMETER;
  if (StreamBusy(DeviceTable[DeviceIndex])) return ERROR_TOO_MANY_OPEN_FILES;
  LaunchStream(DeviceIndex, {BufSize, BaseBufCount, pCallback, Context});
  return ERROR_SUCCESS;
}

uint32_t impl::ADC_BulkContinuousCallbackStartClocked(uint32_t DeviceIndex, uint32_t BufSize,
                                                      uint32_t BaseBufCount, uint32_t Context,
                                                      PContCallback pCallback, double* pHz) {
  if (uint32_t code = PrepareStreamSlot(DeviceIndex)) return code;
  if (uint32_t code = CheckStreamBuffers(BufSize, BaseBufCount)) return code;
  if (!pCallback || !pHz) return ERROR_INVALID_PARAMETER;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  // A rate of 0, below 0 or not a number has no divisors; refused before anything is sent.
  // Rates too low for two 16-bit counters get the slowest pair, whose rate is written back.
  double rate = *pHz;
  // The search works on a local copy of the rate; *pHz changes only after the busy check, so a
  // refused start leaves the caller's value alone.
  uint16_t divisorA = 0, divisorB = 0;
  if (!(rate > 0) || !FindCounterCounts(slot.RootClock, rate, divisorA, divisorB)) return ERROR_INVALID_PARAMETER;
  if (StreamBusy(slot)) return ERROR_TOO_MANY_OPEN_FILES;
  // Only the modes are set here, ahead of the launch; the divisors travel in the reader's clocked
  // start request.
  impl::CTR_8254Mode(DeviceIndex, 0, 1, 2);
  impl::CTR_8254Mode(DeviceIndex, 0, 2, 3);
  *pHz = rate;
  LaunchStream(DeviceIndex, {BufSize, BaseBufCount, pCallback, Context, true, divisorA, divisorB});
  return ERROR_SUCCESS;
}

uint32_t impl::ADC_BulkContinuousEnd(uint32_t DeviceIndex, uint32_t* pIOStatus) {
  uint32_t code = PrepareStreamSlot(DeviceIndex);
  const bool bRemoved = EndableAfterRemoval(code, DeviceIndex);
  if (code && !bRemoved) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  // Taking both workers off the slot first makes a second end find nothing and return
  // ERROR_HANDLE_EOF.
  std::unique_ptr<TADCContAcqWorker> reader(slot.ADCContAcqWorker.Release());
  std::unique_ptr<TADCContBufWorker> pool(slot.ADCContBufWorker.Release());
  if (!reader || !pool) return ERROR_HANDLE_EOF;
  // Read before Terminate, so it tells what had stopped the reading earlier, 0 if nothing had.
  if (pIOStatus) *pIOStatus = reader->IOStatus.load(std::memory_order_acquire);
  reader->Terminate();
  reader->WaitFor();  // the device is stopped and its held bytes collected
  // Signalled only after the reader has ended, because CollectHeld still takes buffers from the
  // pool and puts filled ones back. Signalling sooner could end the deliveries before the last of
  // them.
  pool->SignalEnd();
  pool->WaitFor();  // every filled buffer delivered, then the final call
  // The reader goes first because it holds a plain pointer to the pool; the ring is freed once
  // both threads have ended.
  reader.reset();
  pool.reset();
  slot.pRingAcqData.Free();
  // The clean-up is the same for a removed device, but the caller still learns of the removal.
  return bRemoved ? ERROR_DEVICE_REMOVED : ERROR_SUCCESS;
}

uint32_t impl::ADC_BulkContinuousDebug(uint32_t DeviceIndex, uint32_t* pBlankBufs, uint32_t* pAccessingBufs,
                                       uint32_t* pDataBufs) {
  if (uint32_t code = PrepareStreamSlot(DeviceIndex)) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  // The stream is checked before the pointers, so with none open null pointers also give
  // ERROR_HANDLE_EOF.
  if (!slot.ADCContAcqWorker || !slot.ADCContBufWorker) return ERROR_HANDLE_EOF;
  if (!pBlankBufs || !pAccessingBufs || !pDataBufs) return ERROR_INVALID_PARAMETER;
  slot.ADCContBufWorker->GetDebugStats(*pBlankBufs, *pAccessingBufs, *pDataBufs);
  return ERROR_SUCCESS;
}

}  // namespace travix
