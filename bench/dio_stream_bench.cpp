// Digital stream frame throughput: DIO_StreamFrame against a simulated stream that answers at
// once (input from a repeating pattern, output into the pipe's capture), beside a plain memcpy
// of the same bytes. The frame path moves the caller's buffer straight to the pipe, so the
// simulated device's own copy is the one copy per byte: the goal is at least half the memcpy
// figure.
//
//   dio_stream_bench [--benchmark_filter=...]   MB/s in the bytes_per_second column
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/device_data.h"
#include "core/device_table.h"
#include "core/enumeration.h"
#include "travix/travix.h"
#include "travix/travix_sim.h"

namespace {

constexpr uint32_t kProduct = 0x8008;  // digital stream, one port

struct TBenchStream {
  uint32_t SimId = 0;
  uint32_t Slot = 0;
};

// The input pattern is as large as a frame, so the device's copy reads as much memory as memcpy.
TBenchStream OpenStream(uint32_t driverPath, bool bRead, size_t patternBytes) {
  TRAVIX_SimReset();
  for (uint32_t slot = 0; slot < travix::DEVICE_SLOT_COUNT; ++slot) TRAVIX_CloseDevice(slot);
  TBenchStream stream;
  if (TRAVIX_SimAttach(kProduct, driverPath, 1, "bench", &stream.SimId)) std::abort();
  TRAVIX_SimLogCapture(stream.SimId, 0);
  travix::EnumerateDevices();
  uint32_t index = TRAVIX_DEVICE_INDEX_FIRST;
  if (travix::PrepareDevice(index)) std::abort();
  stream.Slot = index;
  std::vector<uint8_t> pattern(patternBytes);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i * 31);
  if (TRAVIX_SimDioStreamInput(stream.SimId, pattern.data(), uint32_t(pattern.size()), 1)) std::abort();
  if (DIO_StreamOpen(stream.Slot, bRead ? 1 : 0)) std::abort();
  return stream;
}

// Frame sizes in samples: one block, and several blocks with a remainder.
void FrameSizes(benchmark::internal::Benchmark* b) {
  b->Arg(travix::DEFAULT_STREAMING_BLOCK_SIZE)->Arg(1 << 20);
}

void RunFrames(benchmark::State& state, uint32_t driverPath, bool bRead) {
  uint32_t samples = uint32_t(state.range(0));
  TBenchStream stream = OpenStream(driverPath, bRead, 2 * size_t{samples});
  std::vector<uint16_t> frame(samples, 0x5A5A);
  for (auto _ : state) {
    uint32_t bytes = 0;
    if (DIO_StreamFrame(stream.Slot, samples, frame.data(), &bytes) || bytes != 2 * samples) std::abort();
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 2 * samples);
  DIO_StreamClose(stream.Slot);
  TRAVIX_SimReset();
}

void BM_DioStreamFrameRead_WinUsb(benchmark::State& state) { RunFrames(state, TRAVIX_SIM_PATH_WINUSB, true); }
void BM_DioStreamFrameRead_CyUsb(benchmark::State& state) { RunFrames(state, TRAVIX_SIM_PATH_CYUSB, true); }
void BM_DioStreamFrameWrite_WinUsb(benchmark::State& state) { RunFrames(state, TRAVIX_SIM_PATH_WINUSB, false); }
BENCHMARK(BM_DioStreamFrameRead_WinUsb)->Apply(FrameSizes);
BENCHMARK(BM_DioStreamFrameRead_CyUsb)->Apply(FrameSizes);
BENCHMARK(BM_DioStreamFrameWrite_WinUsb)->Apply(FrameSizes);

// The same bytes copied once, from a buffer as large as the frame.
void BM_Memcpy(benchmark::State& state) {
  size_t bytes = 2 * size_t(state.range(0));
  std::vector<uint8_t> from(bytes, 0x33), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_Memcpy)->Apply(FrameSizes);

// Output frames end in the simulated device's capture, 16 MiB kept round: the same bytes copied
// once into successive places of such a buffer, the device's share of an output frame.
void BM_MemcpyIntoCapture(benchmark::State& state) {
  constexpr size_t kCapture = 16u << 20;
  size_t bytes = 2 * size_t(state.range(0));
  std::vector<uint8_t> from(bytes, 0x33), to(kCapture + bytes);
  size_t at = 0;
  for (auto _ : state) {
    std::memcpy(to.data() + at, from.data(), bytes);
    at = at + bytes >= kCapture ? 0 : at + bytes;
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_MemcpyIntoCapture)->Apply(FrameSizes);

}  // namespace

BENCHMARK_MAIN();
