// Gate waiting: the device reports events on two chosen gates through the bulk pipes.
#include "core/device_table.h"
#include "families/counter/counter.h"
#include "families/counter/counter_requests.h"
#include "api/impl.h"

namespace travix {

namespace {

uint32_t PrepareGates(uint32_t& deviceIndex) {
  if (uint32_t code = PrepareCounters(deviceIndex)) return code;
  return DeviceTable[deviceIndex].bGateSelectable ? 0 : ERROR_BAD_TOKEN_TYPE;
}

// Selector 0 waits on pipe 0x82, selector 1 on pipe 0x86.
constexpr uint8_t kGatePipes[] = {0x82, 0x86};

}  // namespace

uint32_t impl::CTR_SetWaitGates(uint32_t DeviceIndex, uint8_t GateA, uint8_t GateB) {
  if (uint32_t code = PrepareGates(DeviceIndex)) return code;
  uint32_t gates = kCountersPerBlock * DeviceTable[DeviceIndex].Counters;
  if (GateA >= gates || GateB >= gates) return ERROR_INVALID_ADDRESS;
  return SendCounterRequest(DeviceIndex, kCounterWaitGatesRequest, 0, static_cast<uint16_t>(GateA | GateB << 8));
}

uint32_t impl::CTR_EndWaitGates(uint32_t DeviceIndex) {
  if (uint32_t code = PrepareGates(DeviceIndex)) return code;
  return SendCounterRequest(DeviceIndex, kCounterEndWaitGatesRequest, 0, 0);
}

// Blocks until the device reports an event, the transfer fails, the device is unplugged (1617)
// or its slot is closed (995): the library sets no time-out of its own.
uint32_t impl::CTR_WaitForGate(uint32_t DeviceIndex, uint8_t GateIndex, uint16_t* pContent) {
  if (uint32_t code = PrepareGates(DeviceIndex)) return code;
  if (GateIndex >= sizeof kGatePipes) return ERROR_INVALID_ADDRESS;
  if (!pContent) return ERROR_NOACCESS;
  uint8_t bytes[2] = {};
  uint32_t received = 0;
  if (uint32_t code = KBX_GenericBulkIn(DeviceIndex, kGatePipes[GateIndex], bytes, sizeof bytes, &received))
    return code;
  if (received < sizeof bytes) return ERROR_INVALID_DATA;  // half an event is no value
  *pContent = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
  return 0;
}

}  // namespace travix
