/*
 * Polls the performance counter between 1 ms sleeps and sends the start request once the time-out
 * has passed, unless told to terminate first.
 */
#include "families/adc/timeout_trigger_thread.h"

#include "protocol/adc_requests.h"
#include "api/impl.h"

namespace travix {

void TTimeoutTriggerThread::Execute() {
  bTimeout = false;
  LARGE_INTEGER frequency{}, start{}, now{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  // Widened before multiplying, so the product is formed in 64 bits.
  int64_t ticks = int64_t{TimeoutMS} * frequency.QuadPart / 1000;
  for (;;) {
    Sleep(1);
    if (Terminated()) return;  // the trigger came: nothing to send
    QueryPerformanceCounter(&now);
    if (now.QuadPart - start.QuadPart > ticks) break;
  }
  impl::GenericVendorWrite(uint32_t(DI), kAdcStartRequest, 0, 0, 0, nullptr);
  bTimeout = true;
}

}  // namespace travix
