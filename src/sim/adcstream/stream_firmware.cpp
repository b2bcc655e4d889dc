// Request handlers of the simulated continuous acquisition. Request 0xBC is shared: only its
// continuous forms are claimed here.
#include <cstring>

#include "protocol/stream_requests.h"
#include "sim/adcstream/stream_source.h"
#include "sim/counter/counter_model.h"
#include "sim/firmware.h"

namespace travix::sim::firmware {

uint32_t AdcStreamControl(TSimDevice& device, TControlRequest& request) {
  if (!StreamProductOf(device.ProductId).bADCBulk) return kNotThisHandler;
  if (request.bIn()) {
    if (request.Setup.Value || request.Setup.Index) return kNotThisHandler;
    uint64_t held = HeldSamples(device, Now()) * 2;
    uint32_t bytes = held > UINT32_MAX ? UINT32_MAX : uint32_t(held);
    const uint8_t answer[4] = {uint8_t(bytes), uint8_t(bytes >> 8), uint8_t(bytes >> 16), uint8_t(bytes >> 24)};
    return Answer(request, answer, sizeof(answer));
  }
  if (request.Length != 4) return kNotThisHandler;
  if (std::memcmp(request.Data, kStreamStartData, 4) == 0) {
    StartStream(device, false, 0, 0);
    return 0;
  }
  if (std::memcmp(request.Data, kStreamStopData, 4) == 0) {
    StopStream(device);
    return 0;
  }
  return kNotThisHandler;
}

uint32_t AdcStreamClockedStart(TSimDevice& device, TControlRequest& request) {
  if (request.bIn() || !StreamProductOf(device.ProductId).bADCBulk) return kNotThisHandler;
  // The firmware loads divisor A into counter 1 and B into counter 2 of block 0: the pair
  // then clocks the scans and counts as any loaded counter does.
  uint64_t now = Now();
  if (CounterCount(device) >= 3) {
    LoadCounter(device, 1, request.Setup.Value, now);
    LoadCounter(device, 2, request.Setup.Index, now);
  }
  StartStream(device, true, request.Setup.Value, request.Setup.Index);
  return 0;
}

}  // namespace travix::sim::firmware
