// The simulator's clock (travix_sim.h): real time, or a virtual clock stepped by the
// application or running free.
#include "api/impl.h"
#include "os/win32.h"
#include "sim/sim_clock.h"

namespace travix::impl {

uint32_t TRAVIX_SimClockVirtual(uint32_t Mode) { return sim::SetClockMode(Mode); }

uint32_t TRAVIX_SimClockAdvance(uint64_t Nanoseconds) { return sim::AdvanceClock(Nanoseconds); }

uint32_t TRAVIX_SimClockNow(uint64_t* pNs) {
  if (!pNs) return ERROR_INVALID_PARAMETER;
  *pNs = sim::Now();
  return 0;
}

}  // namespace travix::impl
