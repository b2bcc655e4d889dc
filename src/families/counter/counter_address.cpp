/*
 * Turns a counter address into block and counter within it: with 3 blocks, flat counter 7 becomes
 * block 2, counter 1.
 */
#include "families/counter/counter.h"

namespace travix {

uint32_t ResolveCounterAddress(const TDeviceData& slot, uint32_t& block, uint32_t& counter) {
  if (block != 0) return block < slot.Counters && counter < kCountersPerBlock ? 0 : ERROR_INVALID_ADDRESS;
  uint32_t flatBlock = counter / kCountersPerBlock;
  if (flatBlock >= slot.Counters) return ERROR_INVALID_ADDRESS;
  block = flatBlock;
  counter %= kCountersPerBlock;
  return 0;
}

}  // namespace travix
