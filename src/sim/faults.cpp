/*
 * Keeps the faults armed for a device and hands them out as its transfers ask. Failures and the
 * unplug countdown are used up by TakeFailure and CountTransfer. A reply limit stays in force
 * until it is replaced, lifted with kNoLimit or cleared with the rest.
 */
#include "sim/faults.h"

#include <algorithm>

#include "usbhost/provider.h"

namespace travix::sim {

void TFaults::FailNext(uint32_t count, uint32_t code) {
  FailCount = count;
  FailCode = code;
}

void TFaults::ShortReply(uint8_t requestType, uint8_t request, uint32_t length) {
  auto it = std::find_if(ShortReplies.begin(), ShortReplies.end(), [&](const TShortReply& cut) {
    return cut.RequestType == requestType && cut.Request == request;
  });
  // Removing the old entry first keeps at most one per request, so ReplyLimit can stop at its
  // first match.
  if (it != ShortReplies.end()) ShortReplies.erase(it);
  if (length != kNoLimit) ShortReplies.push_back({requestType, request, length});
}

void TFaults::UnplugAfter(uint32_t transfers) { UnplugCountdown = transfers; }

void TFaults::Clear() { *this = TFaults(); }

bool TFaults::TakeFailure(uint32_t* code) {
  if (FailCount == 0) return false;
  --FailCount;
  *code = FailCode == 0 ? usbhost::kFailedWithoutCode : FailCode;
  return true;
}

uint32_t TFaults::ReplyLimit(uint8_t requestType, uint8_t request) const {
  for (const TShortReply& cut : ShortReplies)
    if (cut.RequestType == requestType && cut.Request == request) return cut.Length;
  return kNoLimit;
}

// After UnplugAfter(3) the calls give false, false, true, then false again; the zero test keeps
// the counter from wrapping.
bool TFaults::CountTransfer() { return UnplugCountdown != 0 && --UnplugCountdown == 0; }

}  // namespace travix::sim
