/*
 * Compares the counter's rises now with the number stored at arming, so older edges do not start
 * an acquisition.
 */
#include "sim/adcbulk/counter_trigger.h"

#include "sim/counter/counter_model.h"

namespace travix::sim {

namespace {

constexpr uint32_t kTriggerBlock = 0, kTriggerCounter = 2;
constexpr uint8_t kTriggerByte = 17, kCounterStarts = 0x01;

}  // namespace

void ArmCounterTrigger(TSimDevice& device, uint64_t nowNs) {
  device.AdcBulk.CounterRisesAtArm = CounterOutputRises(device, kTriggerBlock, kTriggerCounter, nowNs);
}

bool CounterTriggerFired(TSimDevice& device, uint64_t nowNs) {
  if (!(device.Adc.ConfigBlock[kTriggerByte] & kCounterStarts)) return false;
  // Counting rises instead of sampling the level catches a pulse that ended between two reads.
  return CounterOutputRises(device, kTriggerBlock, kTriggerCounter, nowNs) > device.AdcBulk.CounterRisesAtArm;
}

}  // namespace travix::sim
