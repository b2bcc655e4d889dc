// The simulation calls of the analog output family (travix_sim.h).
#include <mutex>

#include "api/impl.h"
#include "sim/dac/dac_firmware.h"
#include "sim/registry.h"

namespace travix::impl {

// The caller's struct is written only once the checks have passed, so a failed call leaves it as
// it was.
uint32_t TRAVIX_SimDacState(uint32_t simId, TTravixSimDacState* state) {
  sim::TLockedDevice device(simId, state != nullptr);
  if (uint32_t result = device.Result()) return result;
  const sim::TDacState& dac = sim::dac::State(*device);
  // A product without immediate channels still has a range code to report if it takes board range
  // requests.
  if (dac.Channels == 0 && !dac.bBoardRange) return ERROR_BAD_TOKEN_TYPE;
  *state = TTravixSimDacState{};
  state->rangeCode = dac.RangeCode;
  state->rangeWrites = dac.RangeWrites;
  state->divisor = dac.Divisor;
  state->clockRunning = dac.bClockRunning;
  state->interlock = dac.bInterlock;
  state->words = dac.Words;
  state->points = dac.Points;
  state->frames = dac.Frames;
  state->streamEnds = dac.StreamEnds;
  return 0;
}

// Sets the two bytes that a 0xB7 IN request answers with on digital-stream products; RangeWrites
// does not count it.
uint32_t TRAVIX_SimDacSetRangeSetting(uint32_t simId, uint8_t first, uint8_t second) {
  sim::TDeviceRef device = sim::FindPluggedDevice(simId);
  if (!device) return ERROR_FILE_NOT_FOUND;
  // Taken before dac::State, which may fill in the state.
  std::lock_guard lock(device->Mutex);
  sim::TDacState& dac = sim::dac::State(*device);
  if (!dac.bDioStream) return ERROR_BAD_TOKEN_TYPE;
  dac.RangeSetting = {first, second};
  return 0;
}

}  // namespace travix::impl
