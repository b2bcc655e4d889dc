// TRAVIX_SimAttachReplay and TRAVIX_SimReplayStatus (travix_sim.h).
#include <cstring>

#include "api/impl.h"
#include "sim/registry.h"
#include "sim/replay/replay_session.h"

namespace travix::impl {

uint32_t TRAVIX_SimAttachReplay(const char* Path, uint32_t Flags, uint32_t* pSimId) {
  return sim::AttachReplay(Path, Flags, pSimId);
}

// Each output may be null. The text takes two calls: one with a null pText, which stores the size
// and returns ERROR_INSUFFICIENT_BUFFER, and one with a buffer that large.
uint32_t TRAVIX_SimReplayStatus(uint32_t SimId, uint32_t* pState, uint64_t* pMatched, uint64_t* pExpectedRecord,
                                char* pText, uint32_t* pTextSize) {
  if (pText && !pTextSize) return ERROR_INVALID_PARAMETER;
  sim::TDeviceRef device = sim::FindDevice(SimId);
  if (!device) return ERROR_FILE_NOT_FOUND;
  sim::TReplayStatus status;
  if (uint32_t code = sim::ReplayStatusOf(*device, status)) return code;
  if (pState) *pState = status.State;
  if (pMatched) *pMatched = status.Matched;
  if (pExpectedRecord) *pExpectedRecord = status.Expected;
  if (!pTextSize) return 0;
  // The size includes the terminator: a text of 10 characters needs 11 bytes. State and counters
  // are already written by now, so they hold good even when the buffer is too small.
  uint32_t needed = static_cast<uint32_t>(status.Text.size() + 1);
  uint32_t room = *pTextSize;
  *pTextSize = needed;
  if (room < needed || !pText) return ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(pText, status.Text.c_str(), needed);
  return 0;
}

}  // namespace travix::impl
