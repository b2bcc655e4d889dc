// The simulated firmware's own state for this family; a member of TSimDevice,
// guarded by its Mutex.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace travix::sim {

// What an analog input channel sees: a voltage (turned into counts through the channel's range
// code at each conversion), one constant count, or an exact sequence of counts that the
// channel's conversions take in turn, starting again after the last.
enum class TSignalKind : uint8_t { skVolts, skCounts, skSequence };

struct TAdcSignal {
  TSignalKind Kind = TSignalKind::skVolts;
  double Volts = 0.0;
  uint16_t Counts = 0;
  std::vector<uint16_t> Sequence;
  size_t iNext = 0;  // the sequence's next entry
};

constexpr uint32_t kCalEntries = 65536;

struct TAdcState {
  // The configuration block as the device holds it (20 or 21 bytes used, by product); the
  // streaming firmware reads its scan geometry from here too.
  std::array<uint8_t, 21> ConfigBlock{};
  // Input signals by channel number; channels beyond the end see 0 V.
  std::vector<TAdcSignal> Signals;
  // The raw counts of the internal sources, by (calibration-mode byte >> 1) & 3:
  // ground and reference on a unipolar range, then ground and reference on a bipolar one.
  // Ground is 0 V, the reference about 9.5 V.
  std::array<uint16_t, 4> Internal{0, 62259, 32768, 63898};
  // Two calibration tables of kCalEntries entries: the bipolar one, then the unipolar one.
  // Null until something loads or reads them; null means both are the identity.
  std::unique_ptr<uint16_t[]> pCalTables;
  // The pace of the acquisitions the acquire request starts, in samples per second; 0 makes
  // every sample ready as soon as the acquisition starts.
  double SampleRateHz = 0.0;
};

}  // namespace travix::sim
