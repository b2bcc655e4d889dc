// The simulated ADC: conversions and acquisitions, for every family whose firmware reads the
// analog inputs (polled scans, bulk acquisitions, fast scans, continuous acquisition).
//
// All functions here are called with the device's Mutex held.
//
//   AdcProfile(device)           what the product's ADC is (block length, channels, shift)
//   ScanGeometry(device)         first and last channel and oversample of the device's block
//   Convert(device, channel)     one conversion of a channel: input signal, or the internal
//                                ground/reference that the calibration-mode byte selects,
//                                through the calibration table of the channel's polarity
//   TSampleGenerator             the samples of scans in block order, one after the other
//   BeginAcquisition(...)        installs a TAcquisition on bulk IN 0x86: N samples (or endless),
//                                paced at a rate (0 = unpaced), waiting for its start
//   StartAcquisition(device)     the start request: starts a waiting acquisition
//   TriggerAcquisition(device)   an external trigger (or a counter edge): starts a waiting
//                                acquisition when the block's trigger bits 0-1 are set
//   CurrentAcquisition(device)   the acquisition on 0x86, or null
#pragma once

#include <cstdint>

#include "sim/sim_device.h"

namespace travix::sim {

struct TAdcProfile {
  bool bADCBulk = false;       // the block-driven ADC
  uint32_t ConfigBytes = 0;    // 20 or 21, 0 without the block
  uint32_t ADCMUXChannels = 0;
  uint32_t ImmADCs = 0;        // immediate channels (request 0xBF in)
  uint8_t RangeShift = 0;
};

const TAdcProfile& AdcProfile(const TSimDevice& device);

struct TScanGeometry {
  uint32_t First = 0;
  uint32_t Last = 0;
  uint32_t Oversample = 0;  // each channel is converted this many times plus one

  // Channels from first to last, counted in 8 bits as the library counts them.
  uint32_t Channels() const { return uint8_t(Last - First + 1) ? uint8_t(Last - First + 1) : 256; }
  uint32_t SamplesPerScan() const { return Channels() * (Oversample + 1); }
};

TScanGeometry ScanGeometry(const TSimDevice& device);

// The range byte that governs a channel.
uint8_t RangeByteOf(const TSimDevice& device, uint32_t channel);
// The counts a voltage gives on a range code (bits 0-2), rounded ties to even and clamped.
uint16_t VoltsToCounts(double volts, uint8_t rangeCode);
// What the channel's input gives on a range code (sequences advance), before calibration.
uint16_t InputCounts(TSimDevice& device, uint32_t channel, uint8_t rangeCode);
uint16_t Convert(TSimDevice& device, uint32_t channel);

// The calibration tables, made the identity on first use: 2 × kCalEntries entries.
uint16_t* CalTables(TSimDevice& device);

class TSampleGenerator {
 public:
  explicit TSampleGenerator(const TScanGeometry& geometry) : Geometry(geometry) {}
  // The next sample: channel after channel, (oversample + 1) conversions of each in a row.
  uint16_t Next(TSimDevice& device);
  // Writes `count` samples (little-endian) to `data`. While the device's lock is held, a scan
  // whose channels take no sequence gives the same samples every scan, so after one scan's
  // worth the rest is copied rather than converted again.
  void Fill(TSimDevice& device, uint8_t* data, uint64_t count);
  const TScanGeometry Geometry;

 private:
  bool Steady(const TSimDevice& device) const;
  void Skip(uint64_t count);

  uint32_t iChannel = 0;     // from First
  uint32_t iConversion = 0;  // of this channel
};

class TAcquisition : public TInSource {
 public:
  static constexpr uint64_t kEndless = UINT64_MAX;

  TAcquisition(const TScanGeometry& geometry, uint64_t samples, double rateHz);

  void Start(uint64_t nowNs);
  // Ends the acquisition: nothing more is made; what was made and not read is gone too.
  void Stop();
  bool Started() const { return bStarted; }
  bool Finished() const { return Made >= Samples; }
  uint64_t SamplesMade() const { return Made; }
  uint64_t SamplesWanted() const { return Samples; }

  uint32_t Read(TSimDevice& device, uint8_t* data, uint32_t length, uint64_t nowNs, uint64_t* retryAtNs) override;
  bool Continues(const TSimDevice&) const override { return bStarted && RateHz > 0.0 && !Finished(); }

 private:
  uint64_t ReadyAt(uint64_t nowNs) const;

  TSampleGenerator Generator;
  uint64_t Samples;
  double RateHz;
  bool bStarted = false;
  uint64_t StartNs = 0;
  uint64_t Made = 0;
  int32_t PendingHigh = -1;  // the high byte of a sample whose low byte went out alone
};

TAcquisition& BeginAcquisition(TSimDevice& device, uint64_t samples, double rateHz);
TAcquisition* CurrentAcquisition(TSimDevice& device);
// True when a waiting acquisition was started.
bool StartAcquisition(TSimDevice& device);
bool TriggerAcquisition(TSimDevice& device);

}  // namespace travix::sim
