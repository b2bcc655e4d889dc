// The simulated firmware's own state for this family; a member of TSimDevice,
// guarded by its Mutex.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace travix::sim {

struct TAdcStreamState {
  // Set through the simulation calls.
  uint32_t Mode = 0;               // TRAVIX_SIM_STREAM_UNPACED, _PACED or _SILENT
  double PlainRate = 0;            // samples per second of the plain start when paced
  std::vector<uint16_t> Pattern;   // samples repeated in turn; empty: the running sample number

  // The run, from a start request to the stop.
  bool bRunning = false;
  bool bClocked = false;
  uint16_t DivisorA = 0;
  uint16_t DivisorB = 0;
  uint32_t Starts = 0;
  double Rate = 0;        // samples per second in force; 0: as fast as they are read
  uint64_t StartNs = 0;
  uint64_t Consumed = 0;  // samples sent or lost since the start: the number of the next one
  uint64_t Sent = 0;
  uint64_t Dropped = 0;   // lost to a full FIFO
  uint64_t Held = 0;      // samples left in the FIFO at the stop, not read yet
};

}  // namespace travix::sim
