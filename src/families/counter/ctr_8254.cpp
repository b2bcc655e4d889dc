// Programming and reading the 8254 counters.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/device_table.h"
#include "families/counter/counter.h"
#include "families/counter/counter_requests.h"
#include "api/impl.h"

namespace travix {

namespace {

// Joins the first two reply bytes, low byte first; the vector must hold at least two.
uint16_t Word(const std::vector<uint8_t>& bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

}  // namespace

// The address is normalised before the control word is built, since the word holds the counter
// within its block. Flat counter 5 in mode 3 becomes block 1, counter 2: the control word is 0x80
// | 0x06 | 0x30 = 0xB6 and the value field 0xB601.
uint32_t impl::CTR_8254Mode(uint32_t DeviceIndex, uint32_t BlockIndex, uint32_t CounterIndex, uint32_t Mode) {
  if (uint32_t code = PrepareCounterMode(DeviceIndex, BlockIndex, CounterIndex, Mode)) return code;
  return SendCounterRequest(DeviceIndex, kCounterModeRequest,
                            CounterRequestValue(BlockIndex, CounterControlWord(CounterIndex, Mode)), 0);
}

// Only the counter select bits go into the high byte, with no mode bits: counter 2 gives 0x80. The
// load value travels in the index field.
uint32_t impl::CTR_8254Load(uint32_t DeviceIndex, uint32_t BlockIndex, uint32_t CounterIndex, uint16_t LoadValue) {
  if (uint32_t code = PrepareCounter(DeviceIndex, BlockIndex, CounterIndex)) return code;
  return SendCounterRequest(DeviceIndex, kCounterLoadRequest,
                            CounterRequestValue(BlockIndex, static_cast<uint8_t>(CounterIndex << 6)), LoadValue);
}

uint32_t impl::CTR_8254ModeLoad(uint32_t DeviceIndex, uint32_t BlockIndex, uint32_t CounterIndex, uint32_t Mode,
                                uint16_t LoadValue) {
  if (uint32_t code = PrepareCounterMode(DeviceIndex, BlockIndex, CounterIndex, Mode)) return code;
  return SendCounterRequest(DeviceIndex, kCounterModeLoadRequest,
                            CounterRequestValue(BlockIndex, CounterControlWord(CounterIndex, Mode)), LoadValue);
}

// Uses the request code of CTR_8254ModeLoad, but as a read: mode and load value still go out in
// the request fields, and two bytes come back. The null check comes before the transfer, so a
// missing pointer leaves the counter unprogrammed. After a failure *pReadValue is unchanged.
uint32_t impl::CTR_8254ReadModeLoad(uint32_t DeviceIndex, uint32_t BlockIndex, uint32_t CounterIndex, uint32_t Mode,
                                    uint16_t LoadValue, uint16_t* pReadValue) {
  if (uint32_t code = PrepareCounterMode(DeviceIndex, BlockIndex, CounterIndex, Mode)) return code;
  if (!pReadValue) return ERROR_NOACCESS;
  std::vector<uint8_t> bytes(2);
  uint32_t code = ReadCounterReply(
      DeviceIndex, kCounterModeLoadRequest, CounterRequestValue(BlockIndex, CounterControlWord(CounterIndex, Mode)),
      LoadValue, bytes);
  if (code == 0) *pReadValue = Word(bytes);
  return code;
}

// Here the counter number stands unshifted in the high byte, unlike in the mode and load requests:
// block 1, counter 2 gives 0x0201.
uint32_t impl::CTR_8254Read(uint32_t DeviceIndex, uint32_t BlockIndex, uint32_t CounterIndex, uint16_t* pReadValue) {
  if (uint32_t code = PrepareCounter(DeviceIndex, BlockIndex, CounterIndex)) return code;
  if (!pReadValue) return ERROR_NOACCESS;
  std::vector<uint8_t> bytes(2);
  uint32_t code =
      ReadCounterReply(DeviceIndex, kCounterReadRequest,
                       CounterRequestValue(BlockIndex, static_cast<uint8_t>(CounterIndex)), 0, bytes);
  if (code == 0) *pReadValue = Word(bytes);
  return code;
}

// Both outputs are written whatever the read gives (zeros after a failure).
uint32_t impl::CTR_8254ReadStatus(uint32_t DeviceIndex, uint32_t BlockIndex, uint32_t CounterIndex,
                                  uint16_t* pReadValue, uint8_t* pStatus) {
  if (uint32_t code = PrepareCounter(DeviceIndex, BlockIndex, CounterIndex)) return code;
  if (!pReadValue || !pStatus) return ERROR_NOACCESS;
  // The same request as in CTR_8254Read, with a third byte asked for as the status. The zeros set
  // here survive a failed read, because ReadCounterReply then leaves the vector alone.
  std::vector<uint8_t> bytes(3);
  uint32_t code =
      ReadCounterReply(DeviceIndex, kCounterReadRequest,
                       CounterRequestValue(BlockIndex, static_cast<uint8_t>(CounterIndex)), 0, bytes);
  *pReadValue = Word(bytes);
  *pStatus = bytes[2];
  return code;
}

// pData needs room for 3 × Counters words in flat order, so block 1, counter 2 is element 5.
// Nothing is copied unless the whole reading arrived.
uint32_t impl::CTR_8254ReadAll(uint32_t DeviceIndex, uint16_t* pData) {
  if (uint32_t code = PrepareCounters(DeviceIndex)) return code;
  if (!pData) return ERROR_NOACCESS;
  std::vector<uint16_t> counts;
  uint32_t code = ReadAllCounts(DeviceIndex, counts);
  if (code == 0) std::copy(counts.begin(), counts.end(), pData);
  return code;
}

uint32_t impl::CTR_8254ReadLatched(uint32_t DeviceIndex, uint8_t* pData) {
  if (uint32_t code = PrepareCounters(DeviceIndex)) return code;
  if (!pData) return ERROR_NOACCESS;
  // Six bytes for each block and one more, 13 for 2 blocks. They are passed on as raw bytes, not
  // joined into words, and pData must have room for them all.
  std::vector<uint8_t> bytes(2 * kCountersPerBlock * DeviceTable[DeviceIndex].Counters + 1);
  uint32_t code = ReadCounterReply(DeviceIndex, kCounterReadLatchedRequest, 0, 0, bytes);
  if (code == 0) std::memcpy(pData, bytes.data(), bytes.size());
  return code;
}

// GateIndex is a flat number over all blocks and is sent as it is, without a split into block and
// counter: 2 blocks allow 0 to 5.
uint32_t impl::CTR_8254SelectGate(uint32_t DeviceIndex, uint32_t GateIndex) {
  if (uint32_t code = PrepareCounters(DeviceIndex)) return code;
  const TDeviceData& slot = DeviceTable[DeviceIndex];
  if (!slot.bGateSelectable) return ERROR_BAD_TOKEN_TYPE;
  if (GateIndex >= kCountersPerBlock * slot.Counters) return ERROR_INVALID_ADDRESS;
  return SendCounterRequest(DeviceIndex, kCounterSelectGateRequest, static_cast<uint16_t>(GateIndex), 0);
}

}  // namespace travix
