// The recording writers' cost: bytes of counts per second and CPU time per MB, for HDF5 with and
// without compression and for sigrok sessions, fed 64 KiB buffers as a stream hands them over.
// The signal is a sine with noise on every channel, so deflate has real work (a running count
// or a constant would compress to nothing). Files go to $TMPDIR (or /tmp) and are removed.
//
//   Hdf5PacedStream/60/C   a simulated device paced at 53.248 MB/s for 60 s, every buffer
//                          written to a .h5 file on the library's callback thread (C=1: deflate):
//                          the writer's CPU as a share of one core (writer_cpu_share, from the
//                          thread's CPU clock around each append), samples the device dropped,
//                          bytes that never reached the callback, and buffers out of sequence.
//                          The device's data is its running sample number, which deflate packs
//                          far better than a real signal: the rows above give deflate's cost.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "files/recording.h"
#include "travix/travix.h"
#include "travix/travix_sim.h"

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

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// What the paced stream's callback did: bytes, the writer's CPU, and the running number's breaks.
struct TPacedStream {
  TRecordingWriter* Writer = nullptr;
  std::atomic<uint64_t> Bytes{0};
  double WriterCpu = 0;
  uint64_t Next = 0;
  uint64_t OutOfSequence = 0;
  uint32_t PoolGrew = 0;
} paced;

void PacedCallback(uint16_t* pBuf, uint32_t BufSize, uint32_t Flags, uint32_t) {
  if (Flags & TRAVIX_CONT_FINAL) return;
  if (Flags & TRAVIX_CONT_NEW_BUFFER) ++paced.PoolGrew;
  const uint32_t count = BufSize / 2;
  if (count && pBuf[0] != uint16_t(paced.Next % 65535)) ++paced.OutOfSequence;  // the device's number wraps at 65535
  paced.Next += count;
  const double cpu0 = ThreadCpuSeconds();
  paced.Writer->Append(pBuf, count, MonotonicNs(), UtcNs());
  paced.WriterCpu += ThreadCpuSeconds() - cpu0;
  paced.Bytes.fetch_add(BufSize, std::memory_order_release);
}

void Hdf5PacedStream(benchmark::State& state) {
  const double bytesPerSecond = 53.248e6;
  const char* dir = std::getenv("TMPDIR");
  const std::string path = std::string(dir ? dir : "/tmp") + "/travix_paced_bench.h5";
  TRAVIX_SimReset();
  for (uint32_t s = 0; s < TRAVIX_DEVICE_SLOT_COUNT; ++s) TRAVIX_CloseDevice(s);
  uint32_t simId = 0;
  if (TRAVIX_SimAttach(0x8040, TRAVIX_SIM_PATH_WINUSB, 1, "bench", &simId)) return state.SkipWithError("no simulated device");
  const uint32_t devices = GetDevices();
  if (!devices) return state.SkipWithError("the simulated device was not found");
  const uint32_t slot = uint32_t(__builtin_ctz(devices));
  TRAVIX_SimLogCapture(simId, 0);
  TRAVIX_SimAdcStreamMode(simId, TRAVIX_SIM_STREAM_PACED, bytesPerSecond / 2);
  TRecordingInfo info;
  info.Shape.Width = 16;
  info.Rate = bytesPerSecond / 2 / 16;
  info.bCompress = state.range(1) != 0;
  info.bForce = true;
  for (auto _ : state) {
    std::string error;
    auto writer = OpenRecording(path, info, error);
    if (!writer) return state.SkipWithError(error.c_str());
    paced.Writer = writer.get();
    paced.Bytes = 0;
    paced.WriterCpu = 0;
    paced.Next = 0;
    paced.OutOfSequence = 0;
    paced.PoolGrew = 0;
    const auto wall0 = std::chrono::steady_clock::now();
    if (ADC_BulkContinuousCallbackStart(slot, 65536, 16, 0, PacedCallback)) return state.SkipWithError("start failed");
    std::this_thread::sleep_for(std::chrono::seconds(state.range(0)));
    uint32_t status = 0;
    if (ADC_BulkContinuousEnd(slot, &status) || status) return state.SkipWithError("end failed");
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    if (!writer->Finish("complete")) return state.SkipWithError(writer->Error().c_str());
    TTravixSimAdcStream sim{};
    TRAVIX_SimAdcStreamStatus(simId, &sim);
    state.counters["MB_per_s"] = double(paced.Bytes.load()) / wall / 1e6;
    state.counters["writer_cpu_share"] = paced.WriterCpu / wall;
    state.counters["samples_dropped_by_device"] = double(sim.samplesDropped);
    state.counters["bytes_missing"] = double(sim.samplesSent * 2 - paced.Bytes.load());
    state.counters["buffers_out_of_sequence"] = double(paced.OutOfSequence);
    state.counters["pool_grew"] = paced.PoolGrew;
  }
  std::remove(path.c_str());
}
BENCHMARK(Hdf5PacedStream)->Args({60, 0})->Args({60, 1})->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
