// ADC_ReadData: whole scans out of the ring, in volts.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "families/adc/adc_block.h"
#include "families/adc/counts_to_volts.h"
#include "families/adcstream/ring.h"
#include "core/device_table.h"
#include "api/impl.h"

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

// The reader's view of the ring. Every decision is taken from one snapshot of the written
// count, so the scans to take always lie inside the ring, whatever the writer does meanwhile.
class TRingReader {
 public:
  TRingReader(TRingAcqData& ring, uint64_t scanSamples)
      : Ring(ring), Length(ring.RingBuffer.size()), ScanSamples(scanSamples) {}

  struct TSnapshot {
    bool bLapped = false;
    uint64_t Scans = 0;  // whole scans ready to take
  };
  TSnapshot Look() const {
    const uint64_t written = Ring.SamplesWritten.load(std::memory_order_acquire);
    const uint64_t ready = written > Ring.SamplesRead ? written - Ring.SamplesRead : 0;
    if (ready > Length || Lapped()) return {true, 0};
    return {false, ready / ScanSamples};
  }
  // Drops what was lost and goes on at the first scan the writer has not yet begun.
  void Resynchronise() {
    uint64_t next = Ring.WriteReserved.load(std::memory_order_acquire);
    next = (next + ScanSamples - 1) / ScanSamples * ScanSamples;
    Ring.SamplesRead = next;
    Ring.iNextRead.store(uint32_t(next % Length), std::memory_order_relaxed);
  }
  // Hands `scans` scans (at most what a snapshot showed ready) to convert(samples, scanCount,
  // firstScan), copied out of the ring a chunk at a time. False, with nothing taken, when the
  // writer lapped them meanwhile: what was converted is void.
  template <class F>
  bool Take(uint64_t scans, F&& convert) {
    const uint64_t count = scans * ScanSamples;
    if (count > Length) return false;
    const uint64_t at = Ring.iNextRead.load(std::memory_order_relaxed);
    const uint64_t chunkScans = std::max<uint64_t>(1, kChunkSamples / ScanSamples);
    std::vector<uint16_t> chunk(std::min(scans, chunkScans) * ScanSamples);
    uint16_t* ring = Ring.RingBuffer.data();
    uint64_t from = at;
    for (uint64_t done = 0; done < scans;) {
      const uint64_t n = std::min(scans - done, chunkScans);
      for (uint64_t i = 0; i < n * ScanSamples; ++i) {
        chunk[i] = std::atomic_ref<uint16_t>(ring[from]).load(std::memory_order_acquire);
        if (++from == Length) from = 0;
      }
      convert(chunk.data(), n, done);
      done += n;
    }
    // A sample the writer has overwritten was acquired above, so its announcement shows here.
    if (Lapped()) return false;
    Ring.SamplesRead += count;
    Ring.iNextRead.store(uint32_t((at + count) % Length), std::memory_order_relaxed);
    return true;
  }

 private:
  static constexpr uint64_t kChunkSamples = 4096;
  // The writer has overwritten, or is overwriting, samples not yet read.
  bool Lapped() const { return Ring.WriteReserved.load(std::memory_order_relaxed) > Ring.SamplesRead + Length; }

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
    if (!Reader.Take(k, convert)) return false;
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
  const TRingReader::TSnapshot ready = read.Reader.Look();
  if (ready.bLapped) return Overrun(read);
  uint64_t k = std::min(ready.Scans, read.Wanted);
  if (k == 0) return ERROR_TIMEOUT;
  return read.Take(k) ? ERROR_SUCCESS : Overrun(read);
}

uint32_t ReadAllOrNothing(TRead& read, TRingAcqData& ring, const TDeadline& deadline) {
  for (;;) {
    const TRingReader::TSnapshot ready = read.Reader.Look();
    if (ready.bLapped) return Overrun(read);
    if (ready.Scans >= read.Wanted) break;
    if (!WaitForData(ring, deadline)) return ERROR_TIMEOUT;
  }
  return read.Take(read.Wanted) ? ERROR_SUCCESS : Overrun(read);
}

// Scans taken before an overrun are whole and in order: they are returned, and the next call
// reports the overrun.
uint32_t ReadAsManyAsArrive(TRead& read, TRingAcqData& ring, const TDeadline& deadline) {
  for (;;) {
    const TRingReader::TSnapshot ready = read.Reader.Look();
    if (ready.bLapped) {
      if (read.Done) break;
      return Overrun(read);
    }
    uint64_t k = std::min(ready.Scans, read.Wanted - read.Done);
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
  // The reader's own reference: an end or a refill on another thread may let the ring go
  // meanwhile, and it lives on until this call is done with it.
  std::shared_ptr<TRingAcqData> shared;
  {
    std::lock_guard lock(slot.StreamLock);
    if (slot.ADCContAcqWorker && slot.ADCContBufWorker) shared = slot.pRingAcqData.Share();
  }
  if (!shared) return ERROR_NOT_SUPPORTED;
  if (!pScansToRead) return ERROR_INVALID_PARAMETER;
  if (*pScansToRead == 0) return ERROR_SUCCESS;
  TScanGeometry geometry;
  if (!pConfigBuf || !pData || std::isnan(Timeout) || !ReadGeometry(slot, pConfigBuf, geometry))
    return ERROR_INVALID_PARAMETER;
  TRingAcqData& ring = *shared;
  const uint64_t wanted = *pScansToRead;
  const TMode mode = Timeout == 0 ? TMode::mNoWait : Timeout < 0 ? TMode::mAllOrNothing : TMode::mAsManyAsArrive;
  // All or nothing from a ring that cannot hold it all would wait in vain.
  if (mode == TMode::mAllOrNothing && wanted * geometry.Samples > ring.RingBuffer.size())
    return ERROR_INVALID_PARAMETER;
  TRead read{geometry, TRingReader(ring, geometry.Samples), pData, wanted};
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
