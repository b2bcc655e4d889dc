// Interim: accepts the acquire request until the acquisition engine lands.
#include "sim/firmware.h"

namespace travix::sim::firmware {

uint32_t AcquireInterim(TSimDevice&, TControlRequest& request) {
  return request.bIn() || request.Length != 4 ? kNotThisHandler : 0;
}

}  // namespace travix::sim::firmware
