// What the streaming tests share: a fixture that never leaves an acquisition running, a
// callback that records what it is handed and checks the simulated device's running sample
// number, and helpers for the ring.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "support/sim_fixture.h"

namespace travix::test {

constexpr uint32_t kAdcProduct = 0x8040;  // 16 channels, 20-byte block, RangeShift 0
constexpr uint32_t kSequencePeriod = 65535;
constexpr double kTestRate = 500000;  // samples per second of the devices AttachAdc plugs in

// How a test's stream hands data over: to a callback or into a ring.
enum class TKind { kCallback, kRing };

// What one acquisition's callback saw. Written on the callback thread only; read by the test
// once ADC_BulkContinuousEnd has joined that thread (or through the atomics meanwhile).
struct TRecorder {
  std::function<void(uint32_t call)> Hook;  // run first in every call with data
  bool bCheckSequence = true;

  std::atomic<uint32_t> DataCalls{0};
  std::atomic<uint64_t> Bytes{0};
  std::atomic<uint32_t> Finals{0};
  uint64_t NextSample = 0;
  uint64_t FirstGap = UINT64_MAX;  // sample number where the sequence first broke
  bool bDataAfterFinal = false;
  std::vector<uint32_t> Sizes;
  std::vector<uint32_t> Flags;

  // The callback; Context picks the recorder (Register).
  static void Callback(uint16_t* pBuf, uint32_t BufSize, uint32_t Flags, uint32_t Context);
  // A context value that leads Callback to this recorder.
  uint32_t Register();
  bool WholeSequence() const { return FirstGap == UINT64_MAX; }
};

class TStreamTest : public TSimTest {
 protected:
  void TearDown() override;  // ends what a failed test left running
  // Attaches the ADC product, paced at kTestRate, and lets the library find it; its slot.
  uint32_t AttachAdc(uint32_t path, uint32_t* sim);
  static TTravixSimAdcStream SimStatus(uint32_t sim);
};

// A 20-byte block: channels first to last, oversample, every range byte `range`.
std::vector<uint8_t> ConfigBlock(uint32_t first, uint32_t last, uint8_t oversample, uint8_t range);
// Little-endian bytes of samples, for TRAVIX_SimBulkInPush.
std::vector<uint8_t> SampleBytes(const std::vector<uint16_t>& samples);

}  // namespace travix::test
