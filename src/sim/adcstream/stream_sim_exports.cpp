// The simulation calls of continuous acquisition (travix_sim.h).
#include <cmath>
#include <mutex>

#include "api/impl.h"
#include "sim/adcstream/stream_source.h"
#include "sim/registry.h"

namespace travix::impl {

namespace {

// The device's state under its lock, or the code why there is none.
template <class F>
uint32_t WithStreamingDevice(uint32_t simId, F&& f) {
  sim::TDeviceRef device = sim::FindPluggedDevice(simId);
  if (!device) return ERROR_FILE_NOT_FOUND;
  if (!sim::StreamProductOf(device->ProductId).bADCBulk) return ERROR_BAD_TOKEN_TYPE;
  std::lock_guard lock(device->Mutex);
  // `f` runs with the lock held until it returns, and its result becomes the result of the call.
  return f(*device);
}

}  // namespace

uint32_t TRAVIX_SimAdcStreamMode(uint32_t simId, uint32_t mode, double samplesPerSecond) {
  if (mode > TRAVIX_SIM_STREAM_SILENT) return ERROR_INVALID_PARAMETER;
  // Written as a negated test so that NaN, which fails every comparison, is refused along with
  // zero and negative rates.
  if (mode == TRAVIX_SIM_STREAM_PACED && !(samplesPerSecond > 0 && std::isfinite(samplesPerSecond)))
    return ERROR_INVALID_PARAMETER;
  return WithStreamingDevice(simId, [&](sim::TSimDevice& device) {
    device.AdcStream.Mode = mode;
    // Outside paced mode the caller's rate is neither checked nor kept.
    device.AdcStream.PlainRate = mode == TRAVIX_SIM_STREAM_PACED ? samplesPerSecond : 0;
    return 0u;
  });
}

uint32_t TRAVIX_SimAdcStreamPattern(uint32_t simId, const uint16_t* samples, uint32_t count) {
  if (count && !samples) return ERROR_INVALID_PARAMETER;
  return WithStreamingDevice(simId, [&](sim::TSimDevice& device) {
    // A count of 0 empties the pattern, with or without a pointer, and brings back the running
    // sample number.
    device.AdcStream.Pattern.assign(samples, samples + count);
    return 0u;
  });
}

uint32_t TRAVIX_SimAdcStreamStatus(uint32_t simId, TTravixSimAdcStream* status) {
  if (!status) return ERROR_INVALID_PARAMETER;
  // Looks the device up with FindDevice, unlike the two setters, so this call cannot simply be
  // moved onto WithStreamingDevice.
  sim::TDeviceRef device = sim::FindDevice(simId);
  if (!device) return ERROR_FILE_NOT_FOUND;
  if (!sim::StreamProductOf(device->ProductId).bADCBulk) return ERROR_BAD_TOKEN_TYPE;
  std::lock_guard lock(device->Mutex);
  const sim::TAdcStreamState& s = device->AdcStream;
  *status = {};
  // First, so that the samples the FIFO has lost by now count as dropped.
  status->heldBytes = sim::HeldSamples(*device, sim::Now()) * 2;
  // `s` refers to the live state, so these fields show what HeldSamples has just updated. A copy
  // taken before that call would miss it.
  status->running = s.bRunning;
  status->clocked = s.bClocked;
  status->divisorA = s.DivisorA;
  status->divisorB = s.DivisorB;
  status->starts = s.Starts;
  status->rate = s.Rate;
  status->samplesSent = s.Sent;
  status->samplesDropped = s.Dropped;
  return 0;
}

}  // namespace travix::impl
