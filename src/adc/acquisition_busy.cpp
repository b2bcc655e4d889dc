#include "adc/acquisition_busy.h"

#include <atomic>

namespace travix::adc {

namespace {
std::atomic<TWorkerBytesLeft> WorkerBytesLeft{nullptr};
}  // namespace

void SetWorkerBytesLeft(TWorkerBytesLeft probe) { WorkerBytesLeft.store(probe, std::memory_order_release); }

bool BulkAcquisitionHasBytesLeft(const TDeviceData& slot) {
  const TADCWorker* worker = slot.ADCWorker.Get();
  if (!worker) return false;
  TWorkerBytesLeft probe = WorkerBytesLeft.load(std::memory_order_acquire);
  return probe && probe(*worker) != 0;
}

bool AcquisitionRunning(const TDeviceData& slot) {
  return BulkAcquisitionHasBytesLeft(slot) || slot.ADCContAcqWorker || slot.ADCContBufWorker || slot.pRingAcqData;
}

}  // namespace travix::adc
