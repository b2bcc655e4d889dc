// The family's memory areas for TRAVIX_SimMemory.
#include "sim/memory_areas.h"

namespace travix::sim {

// Not simulated yet: the areas answer as lacking.
TArea DacOutArea(TSimDevice&) { return {nullptr, 0}; }

}  // namespace travix::sim
