// The time-out thread of a triggered scan: when the trigger has not come within TimeoutMS, it
// starts the scan itself with the start request and says so in bTimeout. Made suspended by the
// scan, started, asked to stop and freed by that scan.
#pragma once

#include <atomic>
#include <cstdint>

#include "os/thread/thread.h"

namespace travix {

class TTimeoutTriggerThread : public TThread {
 public:
  TTimeoutTriggerThread(int32_t deviceIndex, int32_t timeoutMs) : DI(deviceIndex), TimeoutMS(timeoutMs) {}
  ~TTimeoutTriggerThread() override {
    Terminate();
    WaitFor();
  }

  const int32_t DI;
  const int32_t TimeoutMS;
  std::atomic<bool> bTimeout{false};  // read by the scan after it asked the thread to stop

 protected:
  void Execute() override;
};

}  // namespace travix
