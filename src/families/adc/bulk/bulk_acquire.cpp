// Bulk acquisition: the acquire request, the worker's start, its poll and abort.
#include "families/adc/bulk/bulk_acquire.h"

#include <mutex>

#include "families/adc/acquisition_busy.h"
#include "families/adc/bulk/adc_worker.h"
#include "core/device_table.h"
#include "core/transport.h"
#include "protocol/adc_requests.h"
#include "api/impl.h"

namespace travix {

namespace {

// The sample count travels split over value (high 16 bits) and index (low 16 bits); the data
// stage is the 32-bit number 5.
uint32_t SendAcquireRequest(uint32_t slot, uint32_t sampleCount) {
  static const uint8_t kData[4] = {5, 0, 0, 0};
  return VendorControlWrite(slot, kAdcAcquireRequest, uint16_t(sampleCount >> 16), uint16_t(sampleCount & 0xFFFF),
                            sizeof kData, kData);
}

// How the scans' busy check reads a worker it cannot see into.
int32_t WorkerBytesLeft(const TADCWorker& worker) {
  return worker.BytesLeft.load(std::memory_order_acquire) != 0 ? 1 : 0;
}

// PrepareDevice and the feature check every export of this unit starts with.
uint32_t PrepareBulkDevice(uint32_t& deviceIndex) {
  uint32_t code = PrepareDevice(deviceIndex);
  if (code) return code;
  return DeviceTable[deviceIndex].bADCBulk ? ERROR_SUCCESS : ERROR_BAD_TOKEN_TYPE;
}

}  // namespace

uint32_t StartBulkAcquire(uint32_t deviceIndex, uint32_t byteCount, void* buffer, std::shared_ptr<void> keepAlive) {
  uint32_t code = PrepareBulkDevice(deviceIndex);
  if (code) return code;
  // An odd count cannot be whole samples: the device would send one byte fewer than the
  // worker waits for.
  if (byteCount % 2 || (byteCount && !buffer)) return ERROR_INVALID_PARAMETER;
  TDeviceData& slot = DeviceTable[deviceIndex];
  // The slot's stream lock: a poll or abort never meets a worker that a new acquisition is
  // freeing, and two acquisitions of one device never start together.
  TOwnedPtr<TADCWorker> finished;
  {
    std::lock_guard lock(slot.StreamLock);
    if (adc::AcquisitionRunningLocked(slot)) return ERROR_TOO_MANY_OPEN_FILES;
    code = SendAcquireRequest(deviceIndex, byteCount / 2);
    if (code) return code;
    adc::SetWorkerBytesLeft(WorkerBytesLeft);
    finished = slot.ADCWorker.Take();
    slot.ADCWorker.Reset(new TADCWorker(deviceIndex, LastRequestedDevice(deviceIndex), byteCount, buffer,
                                        slot.StreamingBlockSize, std::move(keepAlive)));
    slot.ADCWorker->Start();
  }
  // The previous worker has no bytes left, so its thread has ended or is ending.
  finished.Free();
  return ERROR_SUCCESS;
}

bool WaitBulkWorker(uint32_t slot, uint32_t milliseconds) {
  std::lock_guard lock(DeviceTable[slot].StreamLock);
  TADCWorker* worker = DeviceTable[slot].ADCWorker.Get();
  return !worker || WaitForSingleObject(worker->Handle(), milliseconds) == WAIT_OBJECT_0;
}

uint32_t impl::ADC_BulkAcquire(uint32_t DeviceIndex, uint32_t BufSize, void* pBuf) {
  return StartBulkAcquire(DeviceIndex, BufSize, pBuf, nullptr);
}

uint32_t impl::ADC_BulkPoll(uint32_t DeviceIndex, uint32_t* pBytesLeft) {
  uint32_t code = PrepareBulkDevice(DeviceIndex);
  if (code) return code;
  std::lock_guard lock(DeviceTable[DeviceIndex].StreamLock);
  TADCWorker* worker = DeviceTable[DeviceIndex].ADCWorker.Get();
  if (!worker) return ERROR_FILE_NOT_FOUND;
  if (!pBytesLeft) return ERROR_INVALID_PARAMETER;
  uint32_t left = worker->BytesLeft.load(std::memory_order_acquire);
  // No bytes left means the worker has ended or is ending: its result decides, so a failed
  // acquisition is never reported as a complete one.
  if (left == 0 || worker->HasEnded()) {
    code = worker->WaitEnded();
    if (code) return code;
    left = 0;
  }
  *pBytesLeft = left;
  return ERROR_SUCCESS;
}

uint32_t impl::ADC_BulkAbort(uint32_t DeviceIndex) {
  uint32_t code = PrepareBulkDevice(DeviceIndex);
  if (code) return code;
  std::lock_guard lock(DeviceTable[DeviceIndex].StreamLock);
  TADCWorker* worker = DeviceTable[DeviceIndex].ADCWorker.Get();
  if (!worker) return ERROR_FILE_NOT_FOUND;
  if (worker->BytesLeft.load(std::memory_order_acquire) == 0 || worker->HasEnded()) return worker->WaitEnded();
  worker->bAbort.store(true, std::memory_order_release);
  return ERROR_SUCCESS;
}

// Kept for callers written for older devices; these devices need none of them.
uint32_t impl::ADC_Start(uint32_t) { return ERROR_NOT_SUPPORTED; }
uint32_t impl::ADC_Stop(uint32_t) { return ERROR_NOT_SUPPORTED; }
uint32_t impl::ADC_BulkMode(uint32_t, uint32_t) { return ERROR_NOT_SUPPORTED; }

}  // namespace travix
