/*
 * Carries the checks and transfers the counter exports share. Each check runs the one before it,
 * so the first failure decides the code, and the normalised address returns through the references
 * for the request that follows. The transfer functions expect a slot already prepared this way.
 * Replies land in a local buffer first and reach the caller's vector only when complete.
 */
#include "families/counter/counter_requests.h"

#include "core/device_table.h"
#include "families/counter/counter.h"
#include "api/impl.h"

namespace travix {

uint32_t PrepareCounters(uint32_t& deviceIndex) {
  if (uint32_t code = PrepareDevice(deviceIndex)) return code;
  return DeviceTable[deviceIndex].Counters ? 0 : ERROR_BAD_TOKEN_TYPE;
}

uint32_t PrepareCounter(uint32_t& deviceIndex, uint32_t& block, uint32_t& counter) {
  if (uint32_t code = PrepareCounters(deviceIndex)) return code;
  return ResolveCounterAddress(DeviceTable[deviceIndex], block, counter);
}

uint32_t PrepareCounterMode(uint32_t& deviceIndex, uint32_t& block, uint32_t& counter, uint32_t mode) {
  if (uint32_t code = PrepareCounter(deviceIndex, block, counter)) return code;
  return mode > kMaxCounterMode ? ERROR_INVALID_ADDRESS : 0;
}

uint32_t SendCounterRequest(uint32_t slot, uint8_t request, uint16_t value, uint16_t index) {
  return impl::GenericVendorWrite(slot, request, value, index, 0, nullptr);
}

uint32_t ReadCounterReply(uint32_t slot, uint8_t request, uint16_t value, uint16_t index, std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> answer(bytes.size());
  uint32_t length = static_cast<uint32_t>(answer.size());
  if (uint32_t code = impl::GenericVendorRead(slot, request, value, index, &length, answer.data())) return code;
  if (length < answer.size()) return ERROR_INVALID_DATA;
  bytes.swap(answer);
  return 0;
}

// Each block takes 6 bytes, low byte first: 2 blocks give 12 bytes and 6 counts, and the bytes
// 0x34, 0x12 become 0x1234.
uint32_t ReadAllCounts(uint32_t slot, std::vector<uint16_t>& counts) {
  std::vector<uint8_t> bytes(2 * kCountersPerBlock * DeviceTable[slot].Counters);
  if (uint32_t code = ReadCounterReply(slot, kCounterReadAllRequest, 0, 0, bytes)) return code;
  counts.resize(bytes.size() / 2);
  for (size_t i = 0; i < counts.size(); ++i) counts[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return 0;
}

}  // namespace travix
