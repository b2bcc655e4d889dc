// Pulse-width measurement: starting, stopping and asking the slot's monitor thread.
#include <memory>

#include "core/device_table.h"
#include "families/counter/counter.h"
#include "families/counter/counter_requests.h"
#include "families/counter/monitor_thread.h"
#include "api/impl.h"

namespace travix {

uint32_t impl::CTR_StartMeasuringPulseWidth(uint32_t DeviceIndex) {
  if (uint32_t code = PrepareCounters(DeviceIndex)) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  if (slot.CtrMonitorThread) CTR_StopMeasuringPulseWidth(DeviceIndex);  // a restart discards the records
  try {
    auto monitor = std::make_unique<TCtrMonitorThread>(DeviceIndex, kCountersPerBlock * slot.Counters);
    monitor->Start();
    slot.CtrMonitorThread.Reset(monitor.release());
  } catch (...) {
    return ERROR_INTERNAL_ERROR;
  }
  return 0;
}

// A monitor is stopped even when its device has gone since (a removed or closed slot): nothing
// else ends it, and it would poll the slot for ever.
uint32_t impl::CTR_StopMeasuringPulseWidth(uint32_t DeviceIndex) {
  uint32_t slotNumber = DeviceIndex;
  if (ValidateDeviceIndex(slotNumber) == 0 && DeviceTable[slotNumber].CtrMonitorThread) {
    // The slot lets go of the monitor before it is destroyed (which waits for its current pass).
    std::unique_ptr<TCtrMonitorThread> monitor(DeviceTable[slotNumber].CtrMonitorThread.Release());
    return 0;
  }
  if (uint32_t code = PrepareCounters(DeviceIndex)) return code;
  return ERROR_FILE_NOT_FOUND;
}

uint32_t impl::CTR_GetPulseWidthMeasurement(uint32_t DeviceIndex, uint32_t BlockIndex, uint32_t CounterIndex,
                                            uint16_t* pReadValue) {
  if (uint32_t code = PrepareCounter(DeviceIndex, BlockIndex, CounterIndex)) return code;
  TCtrMonitorThread* monitor = DeviceTable[DeviceIndex].CtrMonitorThread.Get();
  if (!monitor) return ERROR_FILE_NOT_FOUND;
  if (!pReadValue) return ERROR_NOACCESS;
  *pReadValue = 0;
  return monitor->TakeRecord(BlockIndex * kCountersPerBlock + CounterIndex, *pReadValue);
}

}  // namespace travix
