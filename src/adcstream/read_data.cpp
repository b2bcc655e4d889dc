// ADC_ReadData: whole scans out of the ring, in volts.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "adc/adc_block.h"
#include "adc/counts_to_volts.h"
#include "adcstream/ring.h"
#include "core/device_table.h"
#include "exports/impl.h"

namespace travix {

namespace {

// Where a scan starts and ends, and how many samples it has, by the caller's block.
struct TScanGeometry {
  uint32_t First = 0;
  uint32_t Last = 0;
  uint32_t PerChannel = 1;  // conversions per channel
  uint32_t Width = 1;       // channels per scan
  uint64_t Samples = 1;     // samples per scan
};

// False for a block naming a channel the device does not have (its range byte would lie
// outside the block).
bool ReadGeometry(const TDeviceData& slot, const uint8_t* block, TScanGeometry& g) {
  const adc::TChannelLimits limits = adc::ChannelLimitsOf(block, slot.ConfigBytes);
  g.First = limits.First;
  g.Last = limits.Last;
  const uint32_t mux = slot.ADCMUXChannels;
  if (g.First >= mux || g.Last >= mux) return false;
  g.PerChannel = uint32_t(block[adc::kOversampleByte]) + 1;
  g.Width = g.Last >= g.First ? g.Last - g.First + 1 : mux - g.First + g.Last + 1;
  g.Samples = uint64_t(g.Width) * g.PerChannel;
  return true;
}

double RoundHalfEven(double x) {
  double r = std::round(x);
  if (std::fabs(x - std::trunc(x)) == 0.5) r = 2.0 * std::round(x / 2.0);
  return r;
}

// The time-out in force: none (t = 0), a deadline in GetTickCount milliseconds, or endless.
struct TDeadline {
  bool bEndless = false;
  DWORD At = 0;
};

// A time-out whose milliseconds do not fit the signed 32-bit wait arithmetic waits without end.
TDeadline DeadlineFor(double seconds) {
  TDeadline deadline;
  double ms = RoundHalfEven(std::fabs(seconds) * 1000.0);
  if (!(ms <= double(INT32_MAX))) {
    deadline.bEndless = true;
    return deadline;
  }
  deadline.At = GetTickCount() + DWORD(ms);
  return deadline;
}

// True when data may have arrived; false when the time is up or nothing more will arrive.
bool WaitForData(TRingAcqData& ring, const TDeadline& deadline) {
  if (ring.bEnded.load(std::memory_order_acquire)) return false;
  if (deadline.bEndless) return WaitForSingleObject(ring.hSem, INFINITE) == WAIT_OBJECT_0;
  int32_t ms = int32_t(deadline.At - GetTickCount());
  if (ms < 0) return false;
  return WaitForSingleObject(ring.hSem, DWORD(ms)) == WAIT_OBJECT_0;
}

// The reader's view of the ring.
class TRingReader {
 public:
  TRingReader(TRingAcqData& ring, uint64_t scanSamples)
      : Ring(ring), Length(ring.RingBuffer.size()), ScanSamples(scanSamples) {}

  // Whole scans ready to take.
  uint64_t ScansAvailable() const {
    int64_t a = int64_t(Ring.SamplesWritten.load(std::memory_order_acquire) - Ring.SamplesRead);
    return a > 0 ? uint64_t(a) / ScanSamples : 0;
  }
  // The writer has overwritten, or is overwriting, samples not yet read.
  bool Lapped() const { return Ring.WriteReserved.load(std::memory_order_acquire) > Ring.SamplesRead + Length; }
  // Drops what was lost and goes on at the first scan the writer has not yet begun.
  void Resynchronise() {
    uint64_t next = Ring.WriteReserved.load(std::memory_order_acquire);
    next = (next + ScanSamples - 1) / ScanSamples * ScanSamples;
    Ring.SamplesRead = next;
    Ring.iNextRead.store(uint32_t(next % Length), std::memory_order_relaxed);
  }
  // Hands `scans` scans to convert(samples, scanCount, firstScan) straight from the ring, a
  // scan that straddles the ring's end through `straddle` (room for one scan). False, with
  // nothing taken, when the writer lapped them meanwhile: what was converted is void.
  template <class F>
  bool Take(uint64_t scans, uint16_t* straddle, F&& convert) {
    const uint64_t count = scans * ScanSamples;
    const uint64_t at = Ring.iNextRead.load(std::memory_order_relaxed);
    const uint64_t head = std::min<uint64_t>(count, Length - at);
    const uint16_t* ring = Ring.RingBuffer.data();
    uint64_t done = head / ScanSamples;
    convert(ring + at, done, 0);
    if (done < scans) {
      const uint64_t part = head - done * ScanSamples;  // the straddling scan's samples before the end
      if (part) {
        std::memcpy(straddle, ring + at + done * ScanSamples, part * 2);
        std::memcpy(straddle + part, ring, (ScanSamples - part) * 2);
        convert(straddle, 1, done++);
      }
      convert(ring + (part ? ScanSamples - part : 0), scans - done, done);
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    if (Lapped()) return false;
    Ring.SamplesRead += count;
    Ring.iNextRead.store(uint32_t((at + count) % Length), std::memory_order_relaxed);
    return true;
  }

 private:
  TRingAcqData& Ring;
  const uint64_t Length;
  const uint64_t ScanSamples;
};

// The range byte of each channel of a scan, in scan order.
void ScanRanges(const TDeviceData& slot, const uint8_t* block, const TScanGeometry& g, uint8_t* ranges) {
  uint32_t channel = g.First;
  for (uint32_t w = 0; w < g.Width; ++w) {
    ranges[w] = adc::RangeByteOf(block, slot.ConfigBytes, channel, slot.RangeShift);
    channel = channel == g.Last ? g.First : (channel + 1) % slot.ADCMUXChannels;
  }
}

// Each channel's value is the mean of its conversions, none dropped.
void ConvertScans(const TScanGeometry& g, const uint8_t* ranges, const uint16_t* samples, uint64_t scans,
                  double* volts) {
  const uint32_t n = g.PerChannel;
  const double perChannel = double(n);
  if (n == 1) {  // the common case, without the inner sum
    for (uint64_t s = 0; s < scans; ++s, samples += g.Width)
      for (uint32_t w = 0; w < g.Width; ++w) *volts++ = adc::CountsToVolts(double(samples[w]), ranges[w]);
    return;
  }
  for (uint64_t s = 0; s < scans; ++s) {
    for (uint32_t w = 0; w < g.Width; ++w) {
      uint32_t sum = 0;
      for (uint32_t i = 0; i < n; ++i) sum += samples[i];
      samples += n;
      *volts++ = adc::CountsToVolts(double(sum) / perChannel, ranges[w]);
    }
  }
}

enum class TMode { mNoWait, mAllOrNothing, mAsManyAsArrive };

struct TRead {
  TScanGeometry Geometry;
  TRingReader Reader;
  uint16_t* Scratch;  // room for one scan
  double* Volts;
  uint64_t Wanted;
  uint64_t Done = 0;
  uint8_t Ranges[256] = {};

  // Takes k scans and converts them after those already done; false when they were lapped.
  bool Take(uint64_t k) {
    double* volts = Volts + Done * Geometry.Width;
    auto convert = [&](const uint16_t* samples, uint64_t scans, uint64_t first) {
      ConvertScans(Geometry, Ranges, samples, scans, volts + first * Geometry.Width);
    };
    if (!Reader.Take(k, Scratch, convert)) return false;
    Done += k;
    return true;
  }
};

uint32_t Overrun(TRead& read) {
  read.Reader.Resynchronise();
  read.Done = 0;
  return ERROR_INVALID_DATA;
}

uint32_t ReadNoWait(TRead& read) {
  if (read.Reader.Lapped()) return Overrun(read);
  uint64_t k = std::min(read.Reader.ScansAvailable(), read.Wanted);
  if (k == 0) return ERROR_TIMEOUT;
  return read.Take(k) ? ERROR_SUCCESS : Overrun(read);
}

uint32_t ReadAllOrNothing(TRead& read, TRingAcqData& ring, const TDeadline& deadline) {
  for (;;) {
    if (read.Reader.Lapped()) return Overrun(read);
    if (read.Reader.ScansAvailable() >= read.Wanted) break;
    if (!WaitForData(ring, deadline)) return ERROR_TIMEOUT;
  }
  return read.Take(read.Wanted) ? ERROR_SUCCESS : Overrun(read);
}

// Scans taken before an overrun are whole and in order: they are returned, and the next call
// reports the overrun.
uint32_t ReadAsManyAsArrive(TRead& read, TRingAcqData& ring, const TDeadline& deadline) {
  for (;;) {
    if (read.Reader.Lapped()) {
      if (read.Done) break;
      return Overrun(read);
    }
    uint64_t k = std::min(read.Reader.ScansAvailable(), read.Wanted - read.Done);
    if (k > 0) {
      if (!read.Take(k)) continue;
      if (read.Done >= read.Wanted) break;
    }
    if (!WaitForData(ring, deadline)) break;
  }
  return read.Done ? ERROR_SUCCESS : ERROR_TIMEOUT;
}

}  // namespace

uint32_t impl::ADC_ReadData(uint32_t DeviceIndex, uint8_t* pConfigBuf, uint32_t* pScansToRead, double* pData,
                            double Timeout) {
  if (uint32_t code = PrepareDevice(DeviceIndex)) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  if (!slot.bADCBulk) return ERROR_BAD_TOKEN_TYPE;
  if (!slot.ADCContAcqWorker || !slot.ADCContBufWorker || !slot.pRingAcqData) return ERROR_NOT_SUPPORTED;
  if (!pScansToRead) return ERROR_INVALID_PARAMETER;
  if (*pScansToRead == 0) return ERROR_SUCCESS;
  TScanGeometry geometry;
  if (!pConfigBuf || !pData || std::isnan(Timeout) || !ReadGeometry(slot, pConfigBuf, geometry))
    return ERROR_INVALID_PARAMETER;
  TRingAcqData& ring = *slot.pRingAcqData.Get();
  const uint64_t wanted = *pScansToRead;
  const TMode mode = Timeout == 0 ? TMode::mNoWait : Timeout < 0 ? TMode::mAllOrNothing : TMode::mAsManyAsArrive;
  // All or nothing from a ring that cannot hold it all would wait in vain.
  if (mode == TMode::mAllOrNothing && wanted * geometry.Samples > ring.RingBuffer.size())
    return ERROR_INVALID_PARAMETER;
  if (ring.Scratch.size() < geometry.Samples) ring.Scratch.resize(geometry.Samples);
  TRead read{geometry, TRingReader(ring, geometry.Samples), ring.Scratch.data(), pData, wanted};
  ScanRanges(slot, pConfigBuf, geometry, read.Ranges);
  uint32_t code;
  if (mode == TMode::mNoWait) {
    code = ReadNoWait(read);
  } else {
    TDeadline deadline = DeadlineFor(Timeout);
    code = mode == TMode::mAllOrNothing ? ReadAllOrNothing(read, ring, deadline)
                                        : ReadAsManyAsArrive(read, ring, deadline);
  }
  *pScansToRead = uint32_t(read.Done);
  return code;
}

}  // namespace travix
