// The simulated firmware's own state for this family; a member of TSimDevice,
// guarded by its Mutex.
#pragma once

#include <array>
#include <cstdint>

namespace travix::sim {

struct TAdcState {
  // The configuration block as the device holds it (20 or 21 bytes used, by product); the
  // streaming firmware reads its scan geometry from here too.
  std::array<uint8_t, 21> ConfigBlock{};
};

}  // namespace travix::sim
