// The pulse-width monitor: a thread that reads all counters of a device over and over and keeps,
// for each counter, the last reading that two successive readings agreed on. It ends by itself
// when its device is gone; its records stay until it is stopped.
#pragma once

#include <cstdint>
#include <vector>

#include "os/win32.h"
#include "os/thread/thread.h"

namespace travix {

class TCtrMonitorThread : public TThread {
 public:
  // Created suspended with `records` records, all 0, for the device in slot `deviceIndex`.
  // Throws when the thread or its mutex cannot be made.
  TCtrMonitorThread(uint32_t deviceIndex, uint32_t records);
  // Asks the thread to end, waits for its current pass, then closes the mutex.
  ~TCtrMonitorThread() override;

  // Moves one counter's record (flat number) to `value` and clears it. 0; 1104 when it is 0;
  // 487 for a counter beyond the records (a device with more counters came into the slot).
  uint32_t TakeRecord(uint32_t flat, uint16_t& value);

  const uint32_t DI;

 protected:
  void Execute() override;

 private:
  // 0, or the code of the failed check or read (target then left as it was).
  uint32_t ReadCounters(std::vector<uint16_t>& target, std::vector<uint16_t>& reading) const;

  // Guards MeasuredPulseWidth; it lives as long as the object, so a fetch never meets it closed.
  HANDLE hListMutex = nullptr;
  std::vector<uint16_t> MeasuredPulseWidth;
};

}  // namespace travix
