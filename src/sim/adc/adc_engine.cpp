/*
 * Turns the input signals, internal sources and calibration tables in the device's state into the
 * samples read from bulk IN 0x86. An acquisition takes the scan geometry when it is made, then
 * waits for a start request, a trigger or a counter edge. Each read works out how many samples the
 * rate has made ready and lets the generator convert that many. Range codes, calibration mode and
 * signals are looked up at conversion time, so changing them affects an acquisition already
 * running, while changing the channel span does not.
 */
#include "sim/adc/adc_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "sim/products.h"
#include "sim/adcbulk/counter_trigger.h"
#include "os/thread/mutex.h"

namespace travix::sim {

namespace {

// The library's capability table is the one list of what each product's ADC is.
TAdcProfile ProfileOf(uint16_t productId) {
  // The values fill TAdcProfile by position, so the order here must follow the order of its
  // fields.
  const TFirmwareProduct p = FirmwareProduct(productId);
  return {p.bBlockAdc, p.ConfigBytes, p.MuxChannels, p.ImmediateAdcs, p.RangeShift};
}

// The bipolar table serves bipolar inputs and the internal sources measured for them.
uint32_t TableOfConversion(const TSimDevice& device, uint32_t channel) {
  uint8_t mode = device.Adc.ConfigBlock[16];
  // With an internal source selected, bit 2 of the mode decides and the channel's range byte is
  // ignored: mode 5 takes the bipolar table, mode 3 the unipolar one.
  bool bBipolar = mode & 1 ? (mode & 4) != 0 : (RangeByteOf(device, channel) & 1) != 0;
  return bBipolar ? 0 : 1;
}

uint16_t RawConversion(TSimDevice& device, uint32_t channel) {
  uint8_t mode = device.Adc.ConfigBlock[16];
  // The channel plays no part here, so sequences stand still while an internal source is measured.
  if (mode & 1) return device.Adc.Internal[(mode >> 1) & 3];
  return InputCounts(device, channel, RangeByteOf(device, channel));
}

}  // namespace

const TAdcProfile& AdcProfile(const TSimDevice& device) {
  // One answer per product; devices of a product share it. Products are few, so a small table
  // filled on first use does.
  constinit static TMutex lock;
  // Callers keep references to the profiles. Holding each by pointer leaves its address unchanged
  // when the vector grows.
  static std::vector<std::pair<uint16_t, std::unique_ptr<TAdcProfile>>> known;
  std::lock_guard guard(lock);
  for (const auto& entry : known)
    if (entry.first == device.ProductId) return *entry.second;
  known.emplace_back(device.ProductId, std::make_unique<TAdcProfile>(ProfileOf(device.ProductId)));
  return *known.back().second;
}

TScanGeometry ScanGeometry(const TSimDevice& device) {
  const auto& block = device.Adc.ConfigBlock;
  TScanGeometry geometry;
  geometry.First = block[18] & 0x0F;
  geometry.Last = block[18] >> 4;
  // The longer block adds the high four bits of both channels. With block[18] = 0x52 and block[20]
  // = 0x10, the scan runs from channel 2 to channel 0x15 = 21.
  if (AdcProfile(device).ConfigBytes > 20) {
    geometry.First |= (block[20] & 0x0F) << 4;
    geometry.Last |= block[20] & 0xF0;
  }
  geometry.Oversample = block[19];
  return geometry;
}

uint8_t RangeByteOf(const TSimDevice& device, uint32_t channel) {
  // As the library reads it: channels past the sixteenth group take the block's next bytes.
  const TAdcProfile& profile = AdcProfile(device);
  uint32_t position = channel >> profile.RangeShift;
  // A position past the block reads as code 0, which is unipolar 0 to 10 V.
  return position < profile.ConfigBytes ? device.Adc.ConfigBlock[position] : 0;
}

uint16_t VoltsToCounts(double volts, uint8_t rangeCode) {
  double span = 10.0 / (rangeCode & 2 ? 2.0 : 1.0) / (rangeCode & 4 ? 5.0 : 1.0);
  // Bipolar ranges run from -span to +span, so 5 V on code 1 is (0.5 + 1) / 2 = 0.75, or 49152
  // counts. Full scale comes to 65536, which the clamp brings down to 65535.
  double fraction = rangeCode & 1 ? (volts / span + 1.0) / 2.0 : volts / span;
  double counts = std::nearbyint(fraction * 65536.0);  // the default rounding: ties to even
  return uint16_t(std::clamp(counts, 0.0, 65535.0));
}

uint16_t InputCounts(TSimDevice& device, uint32_t channel, uint8_t rangeCode) {
  std::vector<TAdcSignal>& signals = device.Adc.Signals;
  // Zero volts is not always zero counts: a bipolar code gives 32768.
  if (channel >= signals.size()) return VoltsToCounts(0.0, rangeCode);
  TAdcSignal& signal = signals[channel];
  switch (signal.Kind) {
    case TSignalKind::skCounts: return signal.Counts;
    case TSignalKind::skSequence: {
      uint16_t counts = signal.Sequence[signal.iNext];
      signal.iNext = (signal.iNext + 1) % signal.Sequence.size();
      return counts;
    }
    case TSignalKind::skVolts: break;
  }
  return VoltsToCounts(signal.Volts, rangeCode);
}

uint16_t* CalTables(TSimDevice& device) {
  std::unique_ptr<uint16_t[]>& tables = device.Adc.pCalTables;
  if (!tables) {
    tables = std::make_unique_for_overwrite<uint16_t[]>(2 * kCalEntries);
    // Casting to 16 bits restarts the values at entry 65536, so one loop makes both tables the
    // identity.
    for (uint32_t n = 0; n < 2 * kCalEntries; ++n) tables[n] = uint16_t(n);
  }
  return tables.get();
}

uint16_t Convert(TSimDevice& device, uint32_t channel) {
  uint16_t raw = RawConversion(device, channel);
  const uint16_t* tables = device.Adc.pCalTables.get();
  // Tables are not created here: null already means the identity. The raw value has 16 bits, so
  // the index stays within the chosen table.
  return tables ? tables[TableOfConversion(device, channel) * kCalEntries + raw] : raw;
}

uint16_t TSampleGenerator::Next(TSimDevice& device) {
  // The wrap lets a scan run past channel 255: first 250 and last 3 give ten channels, 250 to 255
  // and then 0 to 3.
  uint16_t sample = Convert(device, (Geometry.First + iChannel) & 0xFF);
  if (++iConversion > Geometry.Oversample) {
    iConversion = 0;
    if (++iChannel == Geometry.Channels()) iChannel = 0;
  }
  return sample;
}

bool TSampleGenerator::Steady(const TSimDevice& device) const {
  const std::vector<TAdcSignal>& signals = device.Adc.Signals;
  for (uint32_t i = 0; i < Geometry.Channels(); ++i) {
    uint32_t channel = (Geometry.First + i) & 0xFF;
    // A sequence moves on with each conversion, so one such channel in the scan rules out copying.
    if (channel < signals.size() && signals[channel].Kind == TSignalKind::skSequence) return false;
  }
  return true;
}

void TSampleGenerator::Skip(uint64_t count) {
  // Flattens the place in the scan to one number and splits it again. With 3 channels and
  // oversample 1, channel 2 conversion 1 is position 5; skipping 2 gives 7 % 6 = 1, channel 0
  // conversion 1.
  uint64_t position = (uint64_t{iChannel} * (Geometry.Oversample + 1) + iConversion + count) % Geometry.SamplesPerScan();
  iChannel = uint32_t(position / (Geometry.Oversample + 1));
  iConversion = uint32_t(position % (Geometry.Oversample + 1));
}

void TSampleGenerator::Fill(TSimDevice& device, uint8_t* data, uint64_t count) {
  uint64_t period = Geometry.SamplesPerScan();
  bool bCopy = count > period && Steady(device);
  uint64_t converted = bCopy ? period : count;
  for (uint64_t i = 0; i < converted; ++i) {
    uint16_t sample = Next(device);
    data[2 * i] = uint8_t(sample);
    data[2 * i + 1] = uint8_t(sample >> 8);
  }
  if (!bCopy) return;
  // Whole scans are in place from the generator's phase on: double them up to the count.
  for (uint64_t done = converted * 2, total = count * 2; done < total;) {
    // The piece never exceeds what is already written, so source and target do not overlap. For a
    // 4-sample scan and a count of 10, the bytes done go 8, 16, 20.
    uint64_t piece = std::min(done, total - done);
    std::memcpy(data + done, data, piece);
    done += piece;
  }
  // Copied samples did not move the generator, so it is moved here; otherwise the next read would
  // resume at the wrong channel.
  Skip(count - converted);
}

TAcquisition::TAcquisition(const TScanGeometry& geometry, uint64_t samples, double rateHz)
    : Generator(geometry), Samples(samples), RateHz(rateHz) {}

void TAcquisition::Start(uint64_t nowNs) {
  // A repeated start must not move StartNs, from which the pace is reckoned.
  if (bStarted) return;
  bStarted = true;
  StartNs = nowNs;
}

void TAcquisition::Stop() {
  // Marking it started keeps a later start request or trigger from setting off an acquisition that
  // was stopped while waiting.
  bStarted = true;
  Samples = Made;
  PendingHigh = -1;
}

uint64_t TAcquisition::ReadyAt(uint64_t nowNs) const {
  if (!bStarted) return 0;
  if (RateHz <= 0.0) return Samples;
  if (nowNs < StartNs) return 0;
  double elapsed = double(nowNs - StartNs) * 1e-9;
  // The first sample is ready at the start itself, hence the plus one: at 1000 Hz, 2.5 ms after
  // the start, 3 are ready. The limit is compared as a double before the cast, so a huge value is
  // never converted.
  double ready = std::floor(elapsed * RateHz) + 1.0;
  return ready >= double(Samples) ? Samples : uint64_t(ready);
}

uint32_t TAcquisition::Read(TSimDevice& device, uint8_t* data, uint32_t length, uint64_t nowNs, uint64_t* retryAtNs) {
  uint32_t filled = 0;
  // The pace counts from this read, not from the moment of the counter's edge.
  if (!bStarted && CounterTriggerFired(device, nowNs)) Start(nowNs);
  if (PendingHigh >= 0 && length > 0) {
    data[filled++] = uint8_t(PendingHigh);
    PendingHigh = -1;
  }
  uint64_t ready = ReadyAt(nowNs);
  uint64_t whole = std::min<uint64_t>((length - filled) / 2, ready > Made ? ready - Made : 0);
  Generator.Fill(device, data + filled, whole);
  Made += whole;
  filled += uint32_t(whole * 2);
  // Runs at most once, when a single byte of room is left. A length of 5 takes two whole samples
  // and the low byte of a third, whose high byte leads the next read.
  while (filled < length && Made < ready) {
    uint16_t sample = Generator.Next(device);
    ++Made;
    data[filled++] = uint8_t(sample);
    if (filled < length)
      data[filled++] = uint8_t(sample >> 8);
    else
      PendingHigh = sample >> 8;
  }
  if (filled == 0 && length > 0 && !Finished()) {
    if (!bStarted)
      *retryAtNs = kUntilWoken;  // the start request or a trigger wakes the readers
    else if (RateHz > 0.0)
      *retryAtNs = StartNs + uint64_t(std::ceil(double(Made) / RateHz * 1e9));
  }
  return filled;
}

TAcquisition& BeginAcquisition(TSimDevice& device, uint64_t samples, double rateHz) {
  auto acquisition = std::make_unique<TAcquisition>(ScanGeometry(device), samples, rateHz);
  TAcquisition& made = *acquisition;
  // Records the counter's rises before the acquisition is installed, so earlier edges do not start
  // it.
  ArmCounterTrigger(device, Now());
  device.SetInSource(0x86, std::move(acquisition));
  return made;
}

TAcquisition* CurrentAcquisition(TSimDevice& device) {
  // The cast also gives null when the pipe holds a source of another type.
  return dynamic_cast<TAcquisition*>(device.InSource(0x86));
}

bool StartAcquisition(TSimDevice& device) {
  TAcquisition* acquisition = CurrentAcquisition(device);
  if (!acquisition || acquisition->Started()) return false;
  acquisition->Start(Now());
  // Readers of a waiting acquisition were told to sleep until woken, so without this they would
  // not notice the start.
  device.WakeReaders();
  return true;
}

bool TriggerAcquisition(TSimDevice& device) {
  if ((device.Adc.ConfigBlock[17] & 3) == 0) return false;
  return StartAcquisition(device);
}

}  // namespace travix::sim
