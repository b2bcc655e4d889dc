// The simulated firmware's own state for this family; a member of TSimDevice,
// guarded by its Mutex.
#pragma once

#include <array>
#include <cstdint>

namespace travix::sim {

struct TAdcStreamState {
};

}  // namespace travix::sim
