// The recording writers' cost: bytes of counts per second and CPU time per MB, for HDF5 with and
// without compression and for sigrok sessions, fed 64 KiB buffers as a stream hands them over.
// The signal is a sine with noise on every channel, so deflate has real work (a running count
// or a constant would compress to nothing). Files go to $TMPDIR (or /tmp) and are removed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "files/recording.h"

namespace {

using namespace travix::cli;

constexpr size_t kBufferSamples = 32768;  // the stream's 64 KiB buffers
constexpr size_t kBuffersPerFile = 256;   // 16 MiB of counts a file

std::vector<uint16_t> NoisySine(uint32_t channels) {
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0, 40);
  std::vector<uint16_t> samples(kBufferSamples * 4);
  for (size_t i = 0; i < samples.size(); ++i) {
    double scan = double(i / channels), value = 32768 + 20000 * std::sin(scan / 300.0 + i % channels) + noise(random);
    samples[i] = uint16_t(std::clamp(value, 0.0, 65535.0));
  }
  return samples;
}

void WriteRecording(benchmark::State& state, const char* extension, bool bCompress) {
  const uint32_t channels = uint32_t(state.range(0));
  const char* dir = std::getenv("TMPDIR");
  const std::string path = std::string(dir ? dir : "/tmp") + "/travix_writer_bench" + extension;
  TRecordingInfo info;
  info.Shape.Width = channels;
  info.Rate = 1e6 / channels;
  info.bCompress = bCompress;
  info.bForce = true;
  const std::vector<uint16_t> signal = NoisySine(channels);
  for (auto _ : state) {
    std::string error;
    auto writer = OpenRecording(path, info, error);
    if (!writer) return state.SkipWithError(error.c_str());
    for (size_t b = 0; b < kBuffersPerFile; ++b)
      writer->Append(signal.data() + (b % 4) * kBufferSamples, kBufferSamples, MonotonicNs(), UtcNs());
    if (!writer->Finish("complete")) return state.SkipWithError(writer->Error().c_str());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kBuffersPerFile * kBufferSamples * 2));
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file) {
    std::fseek(file, 0, SEEK_END);
    state.counters["file_per_counts"] = double(std::ftell(file)) / double(kBuffersPerFile * kBufferSamples * 2);
    std::fclose(file);
  }
  std::remove(path.c_str());
}

void Hdf5Deflate(benchmark::State& state) { WriteRecording(state, ".h5", true); }
void Hdf5Plain(benchmark::State& state) { WriteRecording(state, ".h5", false); }
void Sigrok(benchmark::State& state) { WriteRecording(state, ".sr", false); }

BENCHMARK(Hdf5Deflate)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Hdf5Plain)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Sigrok)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
