// The simulated continuous acquisition: how the firmware starts, stops and makes its samples.
#pragma once

#include <cstdint>

#include "sim/sim_device.h"

namespace travix::sim {

// What the capability table says of a product's ADC.
struct TStreamProduct {
  bool bADCBulk = false;
  double RootClock = 0;
  uint32_t MuxChannels = 0;
  uint32_t ConfigBytes = 0;
};
TStreamProduct StreamProductOf(uint16_t productId);

// Samples per scan by the device's ADC configuration block: channels times conversions.
uint32_t ScanSamples(const TSimDevice& device, const TStreamProduct& product);

// The device's FIFO when paced.
constexpr uint64_t kStreamFifoSamples = (1u << 20) / 2;

// With the device's Mutex held.
void StartStream(TSimDevice& device, bool bClocked, uint16_t divisorA, uint16_t divisorB);
void StopStream(TSimDevice& device);
// Samples in the FIFO now (after the stop: the ones still held).
uint64_t HeldSamples(TSimDevice& device, uint64_t nowNs);

}  // namespace travix::sim
