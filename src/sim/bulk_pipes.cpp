// The bulk pipes: an IN read takes what TRAVIX_SimBulkInPush queued, and ends the way the
// driver ends one that times out when nothing is there; OUT writes are kept for
// TRAVIX_SimBulkOutTake.
#include "sim/requests.h"

namespace travix::sim {

uint32_t DispatchBulk(TSimDevice& device, uint8_t pipeId, uint8_t* data, uint32_t length, uint32_t* transferred) {
  TByteRing* pipe = device.PipeData(pipeId);
  if (!pipe) return ERROR_INVALID_PARAMETER;  // the drivers refuse such transfers before this
  if (pipeId & 0x80) {
    if (pipe->Size() == 0) return ERROR_SEM_TIMEOUT;
    *transferred = static_cast<uint32_t>(pipe->Take(data, length));
    return 0;
  }
  pipe->Push(data, length);
  *transferred = length;
  return 0;
}

}  // namespace travix::sim
