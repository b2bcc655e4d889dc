// Faults injected into a device's transfers. Guarded by the device's mutex; the transfer
// path only reads and counts down, so it allocates nothing.
#pragma once

#include <cstdint>
#include <vector>

namespace travix::sim {

class TFaults {
 public:
  static constexpr uint32_t kNoLimit = 0xFFFFFFFFu;

  void FailNext(uint32_t count, uint32_t code);
  void ShortReply(uint8_t requestType, uint8_t request, uint32_t length);  // kNoLimit ends it
  void UnplugAfter(uint32_t transfers);
  void Clear();

  // The transfer path. TakeFailure gives the code of an injected failure (kFailedWithoutCode
  // for "no code"); CountTransfer says whether this transfer was the last before the unplug.
  bool TakeFailure(uint32_t* code);
  uint32_t ReplyLimit(uint8_t requestType, uint8_t request) const;
  bool CountTransfer();

 private:
  struct TShortReply {
    uint8_t RequestType;
    uint8_t Request;
    uint32_t Length;
  };
  uint32_t FailCount = 0;
  uint32_t FailCode = 0;
  uint32_t UnplugCountdown = 0;  // 0: no unplug pending
  std::vector<TShortReply> ShortReplies;
};

}  // namespace travix::sim
