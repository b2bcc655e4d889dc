/*
 * Plain comparisons against the header's maxima; a size equal to its limit passes.
 */
#include "families/adcstream/stream_limits.h"

#include "os/win32.h"  // the result codes

namespace travix {

uint32_t CheckStreamLimits(uint32_t bufSize, uint32_t bufCount) {
  if (bufSize > kMaxStreamBufBytes) return ERROR_INVALID_USER_BUFFER;
  // Widened first: 0x1000000 * 256 would wrap to 0 in 32 bits.
  if (uint64_t(bufSize) * bufCount > kMaxStreamPoolBytes) return ERROR_INVALID_USER_BUFFER;
  return ERROR_SUCCESS;
}

uint32_t CheckRingLimit(uint32_t ringBytes) {
  return ringBytes > kMaxRingBytes ? ERROR_INVALID_USER_BUFFER : ERROR_SUCCESS;
}

}  // namespace travix
