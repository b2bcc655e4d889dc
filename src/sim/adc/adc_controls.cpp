// The simulation calls of the analog inputs (travix_sim.h).
#include <cmath>
#include <mutex>

#include "api/impl.h"
#include "sim/adc/adc_engine.h"
#include "sim/registry.h"

namespace travix::impl {

namespace {

// The scan generator wraps channel numbers to 8 bits, so no scan reaches a signal at 256 or above.
constexpr uint32_t kChannelLimit = 256;

bool HasAnalogInputs(const sim::TSimDevice& device) {
  const sim::TAdcProfile& profile = sim::AdcProfile(device);
  return profile.bADCBulk || profile.ImmADCs > 0;
}

// Runs `change` on the channel's signal, with the device's lock held.
template <class TChange>
uint32_t ChangeSignal(uint32_t simId, uint32_t channel, TChange change) {
  sim::TDeviceRef device = sim::FindPluggedDevice(simId);
  if (!device) return ERROR_FILE_NOT_FOUND;
  if (channel >= kChannelLimit) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(device->Mutex);
  if (!HasAnalogInputs(*device)) return ERROR_BAD_TOKEN_TYPE;
  std::vector<sim::TAdcSignal>& signals = device->Adc.Signals;
  // The list grows only as far as needed. Channels skipped over get the default signal, 0 V, which
  // is also what channels past the end read.
  if (signals.size() <= channel) signals.resize(channel + 1);
  // Starting from a fresh signal puts iNext back to 0. Otherwise a new, shorter sequence could be
  // entered past its end. It also restores skVolts, which is why TRAVIX_SimAdcSetVolts sets no
  // Kind.
  signals[channel] = sim::TAdcSignal{};
  change(signals[channel]);
  return 0;
}

}  // namespace

uint32_t TRAVIX_SimAdcSetVolts(uint32_t simId, uint32_t channel, double volts) {
  return ChangeSignal(simId, channel, [volts](sim::TAdcSignal& signal) { signal.Volts = volts; });
}

uint32_t TRAVIX_SimAdcSetCounts(uint32_t simId, uint32_t channel, uint16_t counts) {
  return ChangeSignal(simId, channel, [counts](sim::TAdcSignal& signal) {
    signal.Kind = sim::TSignalKind::skCounts;
    signal.Counts = counts;
  });
}

uint32_t TRAVIX_SimAdcSetSequence(uint32_t simId, uint32_t channel, const uint16_t* counts, uint32_t count) {
  // InputCounts reads an entry and then takes a remainder by the sequence's length, so an empty
  // sequence must not get in.
  if (!counts || count == 0 || count > sim::kCalEntries) return ERROR_INVALID_PARAMETER;
  return ChangeSignal(simId, channel, [counts, count](sim::TAdcSignal& signal) {
    signal.Kind = sim::TSignalKind::skSequence;
    signal.Sequence.assign(counts, counts + count);
  });
}

uint32_t TRAVIX_SimAdcSetInternal(uint32_t simId, uint8_t calMode, uint16_t counts) {
  sim::TDeviceRef device = sim::FindPluggedDevice(simId);
  if (!device) return ERROR_FILE_NOT_FOUND;
  // Bit 0 must be set because without it the mode byte selects the normal inputs. The four odd
  // values map to entries 0 to 3: 5, for example, gives (5 >> 1) & 3 = 2, the bipolar ground.
  if (calMode > 7 || !(calMode & 1)) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(device->Mutex);
  if (!sim::AdcProfile(*device).bADCBulk) return ERROR_BAD_TOKEN_TYPE;
  device->Adc.Internal[(calMode >> 1) & 3] = counts;
  return 0;
}

uint32_t TRAVIX_SimAdcTrigger(uint32_t simId) {
  sim::TDeviceRef device = sim::FindPluggedDevice(simId);
  if (!device) return ERROR_FILE_NOT_FOUND;
  std::lock_guard lock(device->Mutex);
  // The same code covers trigger bits that are clear, no acquisition on the pipe, and one that has
  // already started.
  return sim::TriggerAcquisition(*device) ? 0 : ERROR_HANDLE_EOF;
}

uint32_t TRAVIX_SimAdcSetSampleRate(uint32_t simId, double samplesPerSecond) {
  sim::TDeviceRef device = sim::FindPluggedDevice(simId);
  if (!device) return ERROR_FILE_NOT_FOUND;
  // Zero passes and means unpaced. An acquisition copies the rate when it is made, so a change
  // here reaches the next one, not the one in progress.
  if (!std::isfinite(samplesPerSecond) || samplesPerSecond < 0.0) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(device->Mutex);
  device->Adc.SampleRateHz = samplesPerSecond;
  return 0;
}

uint32_t TRAVIX_SimSetOutAccept(uint32_t simId, uint32_t bytes) {
  sim::TDeviceRef device = sim::FindPluggedDevice(simId);
  if (!device) return ERROR_FILE_NOT_FOUND;
  std::lock_guard lock(device->Mutex);
  device->OutAcceptBytes = bytes;
  return 0;
}

}  // namespace travix::impl
