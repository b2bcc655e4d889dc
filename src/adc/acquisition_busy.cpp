/*
 * Tells whether an acquisition holds a device slot, asking a registered probe for the bulk
 * worker's bytes left. The plain forms take StreamLock and call the Locked ones;
 * AcquisitionRunningLocked builds on the other Locked form, so the lock is taken once. Without a
 * worker or a probe, the bulk part counts as idle.
 */
#include "adc/acquisition_busy.h"

#include <atomic>
#include <mutex>

namespace travix::adc {

namespace {
std::atomic<TWorkerBytesLeft> WorkerBytesLeft{nullptr};
}  // namespace

void SetWorkerBytesLeft(TWorkerBytesLeft probe) { WorkerBytesLeft.store(probe, std::memory_order_release); }

bool BulkAcquisitionHasBytesLeftLocked(const TDeviceData& slot) {
  const TADCWorker* worker = slot.ADCWorker.Get();
  if (!worker) return false;
  // Acquire pairs with the release store in SetWorkerBytesLeft.
  TWorkerBytesLeft probe = WorkerBytesLeft.load(std::memory_order_acquire);
  return probe && probe(*worker) != 0;
}

bool BulkAcquisitionHasBytesLeft(const TDeviceData& slot) {
  std::lock_guard lock(slot.StreamLock);
  return BulkAcquisitionHasBytesLeftLocked(slot);
}

bool AcquisitionRunningLocked(const TDeviceData& slot) {
  return BulkAcquisitionHasBytesLeftLocked(slot) || slot.ADCContAcqWorker || slot.ADCContBufWorker ||
         slot.pRingAcqData;
}

bool AcquisitionRunning(const TDeviceData& slot) {
  std::lock_guard lock(slot.StreamLock);
  return AcquisitionRunningLocked(slot);
}

}  // namespace travix::adc
