// The bulk pipes. No family streams yet: nothing arrives on IN pipes, so a read ends the way
// the driver ends one that times out; OUT pipes take whatever is written.
#include "sim/requests.h"

namespace travix::sim {

uint32_t DispatchBulk(TSimDevice&, uint8_t pipeId, uint8_t*, uint32_t length, uint32_t* transferred) {
  if (pipeId & 0x80) return ERROR_SEM_TIMEOUT;
  *transferred = length;
  return 0;
}

}  // namespace travix::sim
