/*
 * Decides whether a slot's analog input is taken: by a bulk worker with bytes left, a continuous
 * or ring acquisition, or a scan. The bulk worker's type is opaque here, so its count comes
 * through a registered probe. TScanHold takes ScanLock first and StreamLock inside it, then
 * publishes the scan in bScanRunning, which the running checks read.
 */
#include "families/adc/acquisition_busy.h"

#include <atomic>
#include <mutex>

#include "core/device_table.h"

namespace travix::adc {

namespace {
std::atomic<TWorkerBytesLeft> WorkerBytesLeft{nullptr};
}  // namespace

void SetWorkerBytesLeft(TWorkerBytesLeft probe) { WorkerBytesLeft.store(probe, std::memory_order_release); }

bool BulkAcquisitionHasBytesLeftLocked(const TDeviceData& slot) {
  const TADCWorker* worker = slot.ADCWorker.Get();
  if (!worker) return false;
  TWorkerBytesLeft probe = WorkerBytesLeft.load(std::memory_order_acquire);
  return probe && probe(*worker) != 0;
}

bool BulkAcquisitionHasBytesLeft(const TDeviceData& slot) {
  std::lock_guard lock(slot.StreamLock);
  return BulkAcquisitionHasBytesLeftLocked(slot);
}

bool AcquisitionRunningLocked(const TDeviceData& slot) {
  return BulkAcquisitionHasBytesLeftLocked(slot) || slot.ADCContAcqWorker || slot.ADCContBufWorker ||
         slot.pRingAcqData || slot.bScanRunning;
}

bool AcquisitionRunning(const TDeviceData& slot) {
  std::lock_guard lock(slot.StreamLock);
  return AcquisitionRunningLocked(slot);
}

TScanHold::TScanHold(uint32_t slot) : Slot(DeviceTable[slot]) {
  Slot.ScanLock.lock();
  // Only the outermost hold looks for an acquisition and sets bScanRunning; a nested one just
  // raises the depth.
  if (Slot.ScanDepth++ > 0) return;
  std::lock_guard lock(Slot.StreamLock);
  // Only the block-driven input is read through the sample pipe an acquisition uses.
  Refused = Slot.bADCBulk && AcquisitionRunningLocked(Slot);
  Slot.bScanRunning = !Refused;
}

TScanHold::~TScanHold() {
  // The flag is cleared before ScanLock is released, so it cannot wipe the flag of the next
  // thread's scan.
  if (--Slot.ScanDepth == 0) {
    std::lock_guard lock(Slot.StreamLock);
    Slot.bScanRunning = false;
  }
  Slot.ScanLock.unlock();
}

}  // namespace travix::adc
