// A square wave on counter 2 of a block, counter 1 dividing the root clock before it.
#include "core/device_table.h"
#include "families/counter/counter.h"
#include "families/counter/counter_requests.h"
#include "api/impl.h"

namespace travix {

uint32_t impl::CTR_StartOutputFreq(uint32_t DeviceIndex, uint32_t BlockIndex, double* pHz) {
  if (uint32_t code = PrepareCounters(DeviceIndex)) return code;
  const TDeviceData& slot = DeviceTable[DeviceIndex];
  if (BlockIndex >= slot.Counters) return ERROR_INVALID_ADDRESS;
  if (!pHz) return ERROR_INVALID_PARAMETER;
  double hz = *pHz;
  if (hz <= 0) {
    // The modes alone: both counters wait for counts, so the output stays still.
    CTR_8254Mode(DeviceIndex, BlockIndex, 1, 2);
    return CTR_8254Mode(DeviceIndex, BlockIndex, 2, 3);
  }
  uint16_t first = 0, second = 0;
  if (!FindCounterCounts(slot.RootClock, hz, first, second)) return ERROR_INVALID_DATA;
  *pHz = hz;
  CTR_8254ModeLoad(DeviceIndex, BlockIndex, 1, 2, first);
  return CTR_8254ModeLoad(DeviceIndex, BlockIndex, 2, 3, second);
}

}  // namespace travix
