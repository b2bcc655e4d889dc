// The simulated firmware's own state for bulk acquisition and fast scans; a member of
// TSimDevice, guarded by its Mutex.
#pragma once

#include <cstdint>

namespace travix::sim {

struct TAdcBulkState {
  // The fast-scan mode as the switch request (0xD4) last set it: 0 off, 1 on.
  uint8_t FastScanMode = 0;
  // Rises of counter 2 of block 0 when the current acquisition was armed.
  uint64_t CounterRisesAtArm = 0;
};

}  // namespace travix::sim
