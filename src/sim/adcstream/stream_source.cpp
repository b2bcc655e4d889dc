#include "sim/adcstream/stream_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Sanitizer builds keep ordinary stores, which the sanitizers see and check.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TRAVIX_SIM_PLAIN_STORES 1
#endif
#endif
#if defined(__SSE2__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && \
    !defined(TRAVIX_SIM_PLAIN_STORES)
#define TRAVIX_SIM_STREAMING_STORES 1
#include <emmintrin.h>
#endif

#include "sim/products.h"
#include "travix/travix_sim.h"

namespace travix::sim {

namespace {

constexpr uint32_t kSequencePeriod = 65535;

// Eight words as one vector, so the fill is vectorised at any optimisation level.
typedef uint16_t TWords8 __attribute__((vector_size(16)));

// Stores eight words at a 16-byte aligned address. A device's samples arrive by DMA, into
// memory and not into the cache of the core that reads the pipe; the simulator writes around
// the cache too, so that its reading thread does not fight the application's callback thread
// for the lines of the buffer the callback read last.
inline void StoreBlock(uint16_t* at, const TWords8& block) {
#if defined(TRAVIX_SIM_STREAMING_STORES)
  __m128i v;
  std::memcpy(&v, &block, sizeof(v));
  _mm_stream_si128(reinterpret_cast<__m128i*>(at), v);
#else
  std::memcpy(at, &block, sizeof(block));
#endif
}

// Orders the streamed stores before the buffer is handed on.
inline void FinishStreaming() {
#if defined(TRAVIX_SIM_STREAMING_STORES)
  _mm_sfence();
#endif
}

// `run` consecutive numbers from `x` (no wrap inside the run).
void FillRun(uint16_t* words, uint32_t run, uint16_t x) {
  uint32_t i = 0;
  for (; i < run && (reinterpret_cast<uintptr_t>(words + i) & 15) != 0; ++i) words[i] = uint16_t(x + i);
  TWords8 block = {0, 1, 2, 3, 4, 5, 6, 7};
  block += uint16_t(x + i);
  for (; i + 8 <= run; i += 8) {
    StoreBlock(words + i, block);
    block += 8;
  }
  for (; i < run; ++i) words[i] = uint16_t(x + i);
}

// Sample `first` onwards of the run into `out` (little-endian words, written in place).
void MakeSamples(const TAdcStreamState& s, uint8_t* out, uint64_t first, uint32_t count) {
  const bool bAligned = (reinterpret_cast<uintptr_t>(out) & 1) == 0;
  if (!s.Pattern.empty() || !bAligned) {
    for (uint32_t i = 0; i < count; ++i) {
      uint64_t k = first + i;
      uint16_t v = s.Pattern.empty() ? uint16_t(k % kSequencePeriod) : s.Pattern[k % s.Pattern.size()];
      out[2 * i] = uint8_t(v);
      out[2 * i + 1] = uint8_t(v >> 8);
    }
    return;
  }
  // The running number in runs up to its wrap.
  auto* words = reinterpret_cast<uint16_t*>(out);
  uint32_t v = uint32_t(first % kSequencePeriod);
  while (count > 0) {
    uint32_t run = std::min(count, kSequencePeriod - v);
    FillRun(words, run, uint16_t(v));
    words += run;
    count -= run;
    v = 0;
  }
  FinishStreaming();
}

uint64_t DueSamples(const TAdcStreamState& s, uint64_t nowNs) {
  if (nowNs <= s.StartNs) return 0;
  return uint64_t(double(nowNs - s.StartNs) * s.Rate / 1e9);
}

// What the FIFO holds at `nowNs`; never negative, even for a time read as the clock changed mode.
uint64_t Backlog(const TAdcStreamState& s, uint64_t nowNs) {
  const uint64_t due = DueSamples(s, nowNs);
  return due > s.Consumed ? due - s.Consumed : 0;
}

// A full FIFO loses what it cannot hold; the numbers of lost samples are skipped.
void DropOverflow(TAdcStreamState& s, uint64_t nowNs) {
  uint64_t backlog = Backlog(s, nowNs);
  if (backlog <= kStreamFifoSamples) return;
  uint64_t lost = backlog - kStreamFifoSamples;
  s.Dropped += lost;
  s.Consumed += lost;
}

class TStreamSource : public TInSource {
 public:
  uint32_t Read(TSimDevice& device, uint8_t* data, uint32_t length, uint64_t nowNs, uint64_t* retryAtNs) override {
    TAdcStreamState& s = device.AdcStream;
    uint32_t want = length / 2;
    if (want == 0) return 0;
    if (!s.bRunning) {
      want = uint32_t(std::min<uint64_t>(want, s.Held));
      s.Held -= want;
    } else if (s.Mode == TRAVIX_SIM_STREAM_SILENT) {
      return 0;
    } else if (s.Rate > 0) {
      DropOverflow(s, nowNs);
      if (Backlog(s, nowNs) < want) {
        double dueAt = std::ceil(double(s.Consumed + want) * 1e9 / s.Rate);
        *retryAtNs = s.StartNs + uint64_t(dueAt);
        return 0;
      }
    }
    return Send(s, data, want);
  }

  // A paced read gets the samples in packets as they come; cancelled, it holds the whole
  // packets due so far, and the rest stays in the FIFO.
  uint32_t ReadCancelled(TSimDevice& device, uint8_t* data, uint32_t length, uint64_t nowNs) override {
    TAdcStreamState& s = device.AdcStream;
    if (!s.bRunning || s.Rate <= 0 || s.Mode == TRAVIX_SIM_STREAM_SILENT) return 0;
    DropOverflow(s, nowNs);
    const uint64_t due = Backlog(s, nowNs);
    const uint32_t packets = uint32_t(std::min<uint64_t>(due, length / 2) / kPacketSamples);
    return Send(s, data, packets * kPacketSamples);
  }

  bool Continues(const TSimDevice& device) const override {
    const TAdcStreamState& s = device.AdcStream;
    return s.bRunning && s.Rate > 0 && s.Mode == TRAVIX_SIM_STREAM_PACED;
  }

 private:
  static constexpr uint32_t kPacketSamples = 256;  // a 512-byte bulk packet

  static uint32_t Send(TAdcStreamState& s, uint8_t* data, uint32_t count) {
    if (count == 0) return 0;
    MakeSamples(s, data, s.Consumed, count);
    s.Consumed += count;
    s.Sent += count;
    return count * 2;
  }
};

}  // namespace

TStreamProduct StreamProductOf(uint16_t productId) {
  const TFirmwareProduct p = FirmwareProduct(productId);
  return {p.bBlockAdc, p.CounterClock, p.MuxChannels, p.ConfigBytes};
}

uint32_t ScanSamples(const TSimDevice& device, const TStreamProduct& product) {
  const auto& block = device.Adc.ConfigBlock;
  uint32_t first = block[18] & 0x0F, last = block[18] >> 4;
  if (product.ConfigBytes >= 21) {
    first |= uint32_t(block[20] & 0x0F) << 4;
    last |= block[20] & 0xF0;
  }
  const uint32_t mux = std::max(product.MuxChannels, 1u);
  first %= mux;
  last %= mux;
  uint32_t width = last >= first ? last - first + 1 : mux - first + last + 1;
  return width * (uint32_t(block[19]) + 1);
}

void StartStream(TSimDevice& device, bool bClocked, uint16_t divisorA, uint16_t divisorB) {
  TAdcStreamState& s = device.AdcStream;
  const TStreamProduct product = StreamProductOf(device.ProductId);
  s.bRunning = true;
  s.bClocked = bClocked;
  s.DivisorA = divisorA;
  s.DivisorB = divisorB;
  ++s.Starts;
  s.StartNs = Now();
  s.Consumed = s.Sent = s.Dropped = s.Held = 0;
  s.Rate = 0;
  if (s.Mode == TRAVIX_SIM_STREAM_PACED) {
    // An 8254 count of 0 divides by 65536.
    double a = divisorA ? divisorA : 65536.0, b = divisorB ? divisorB : 65536.0;
    s.Rate = bClocked ? product.RootClock / (a * b) * ScanSamples(device, product) : s.PlainRate;
  }
  device.SetInSource(0x86, std::make_unique<TStreamSource>());
}

uint64_t HeldSamples(TSimDevice& device, uint64_t nowNs) {
  TAdcStreamState& s = device.AdcStream;
  if (!s.bRunning) return s.Held;
  if (s.Rate <= 0 || s.Mode != TRAVIX_SIM_STREAM_PACED) return 0;
  DropOverflow(s, nowNs);
  return Backlog(s, nowNs);
}

void StopStream(TSimDevice& device) {
  TAdcStreamState& s = device.AdcStream;
  if (!s.bRunning) return;
  s.Held = HeldSamples(device, Now());
  s.bRunning = false;
  ReleasePipe(device, 0x86);
  device.WakeReaders();
}

}  // namespace travix::sim
