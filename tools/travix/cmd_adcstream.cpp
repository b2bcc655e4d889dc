// travix adc stream: continuous acquisition to a CSV file with a live progress line.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli.h"
#include "files/recording.h"
#include "travix/travix.h"
#include "travix/travix_sim.h"

namespace travix::cli {

namespace {

// A buffer holds at most this much; larger ones only delay the data (and cannot be pooled).
constexpr uint64_t kMaxBufferBytes = 16u << 20;

struct TStreamOptions {
  uint32_t Device = TRAVIX_DEVICE_INDEX_FIRST;
  double Rate = 0;     // scans per second for the clocked start; 0: the plain start
  double Seconds = 0;  // 0: until Ctrl-C
  std::string Out;
  std::string Plot;
  std::string Format = "csv";  // or "raw": the samples as they come, uint16 little-endian
  uint32_t BufferBytes = 0;  // 0: 64 KiB, or a tenth of a second of a clocked stream
  bool bForce = false;       // a .h5 or .sr file may replace an existing one
  bool bNoCompress = false;
  std::string Channels;      // FIRST-LAST; empty: as the device holds them
  std::vector<uint32_t> Devices;  // --device A,B: several devices into one .h5 file
};

// Samples go to the file one scan a line, in counts; the columns are the block's channels, each
// with its conversions. Runs on the library's callback thread only.
struct TCsvWriter {
  FILE* File = nullptr;
  uint32_t ScanSamples = 1;
  uint32_t Column = 0;
  uint64_t Scan = 0;

  void Header(uint32_t first, uint32_t width, uint32_t conversions, uint32_t muxChannels) {
    std::fputs("scan", File);
    for (uint32_t w = 0; w < width; ++w)
      for (uint32_t c = 0; c < conversions; ++c) {
        uint32_t channel = (first + w) % muxChannels;
        if (conversions > 1)
          std::fprintf(File, ",ch%u.%u", channel, c);
        else
          std::fprintf(File, ",ch%u", channel);
      }
    std::fputc('\n', File);
  }

  bool bRaw = false;

  void Write(const uint16_t* samples, uint32_t count) {
    if (bRaw) {
      if (count) std::fwrite(samples, sizeof *samples, count, File);
      return;
    }
    char text[16];
    for (uint32_t i = 0; i < count; ++i) {
      if (Column == 0) {
        auto end = std::to_chars(text, text + sizeof(text), Scan++).ptr;
        std::fwrite(text, 1, size_t(end - text), File);
      }
      text[0] = ',';
      auto end = std::to_chars(text + 1, text + sizeof(text), samples[i]).ptr;
      std::fwrite(text, 1, size_t(end - text), File);
      if (++Column == ScanSamples) {
        std::fputc('\n', File);
        Column = 0;
      }
    }
  }
};

struct TStreamProgress {
  std::atomic<uint64_t> Bytes{0};
  std::atomic<uint32_t> Overruns{0};  // buffers the pool had to add: the file fell behind
  uint32_t Pool = 0;
  TCsvWriter Csv;
  TRecordingWriter* Recording = nullptr;  // a .h5 or .sr file, written on the callback thread
};

// A stream's own, by the context its start was given: a device each when several record at once.
TStreamProgress streams[TRAVIX_DEVICE_SLOT_COUNT];
TStreamProgress& progress = streams[0];
void StreamCallback(uint16_t* pBuf, uint32_t BufSize, uint32_t Flags, uint32_t Context) {
  if (Flags & TRAVIX_CONT_FINAL) return;
  TStreamProgress& progress = streams[Context];
  if (Flags & TRAVIX_CONT_NEW_BUFFER) progress.Overruns.fetch_add(1, std::memory_order_relaxed);
  if (progress.Recording) progress.Recording->Append(pBuf, BufSize / 2, MonotonicNs(), UtcNs());
  if (progress.Csv.File) progress.Csv.Write(pBuf, BufSize / 2);
  progress.Bytes.fetch_add(BufSize, std::memory_order_relaxed);
}

// A clocked stream's buffers fill in about a tenth of a second, so the end never waits long.
uint32_t BufferBytesFor(const TStreamOptions& o, const TScanShape& shape) {
  if (o.BufferBytes) return o.BufferBytes;
  if (o.Rate <= 0) return 65536;
  double bytes = o.Rate * shape.Samples() * 2 / 10;
  return bytes >= 65536 ? 65536 : bytes <= 512 ? 512 : uint32_t(bytes) / 512 * 512;
}

void PrintProgress(uint32_t device, double seconds, bool final, TStreamProgress& progress = streams[0], const char* label = "") {
  uint32_t blank = 0, accessing = 0, filled = 0;
  if (ADC_BulkContinuousDebug(device, &blank, &accessing, &filled) == 0) progress.Pool = blank + accessing + filled;
  if (!final && !StderrIsTerminal()) return;  // a log gets the final line only
  uint64_t bytes = progress.Bytes.load();
  std::fprintf(stderr, "\r%ssamples %llu  %.3f MB/s  pool %u  overruns %u%s", label, (unsigned long long)(bytes / 2),
               seconds > 0 ? bytes / seconds / 1e6 : 0.0, progress.Pool, progress.Overruns.load(), final ? "\n" : "   ");
}

// Simulated devices stream in real time, like hardware: 1,000,000 samples per second for the
// plain start, the counter rate times the block's scan for the clocked one.
void PaceSimulated(const TContext& ctx) {
  if (ctx.Simulate.empty()) return;
  for (uint32_t simId = 1; simId <= TRAVIX_DEVICE_SLOT_COUNT; ++simId)
    TRAVIX_SimAdcStreamMode(simId, TRAVIX_SIM_STREAM_PACED, 1000000);
}

// Opens the data file before the stream starts, so a file that cannot be made costs no data.
int OpenOutput(const TStreamOptions& o, const TScanShape& shape, std::unique_ptr<TRecordingWriter>& recording) {
  if (o.Out.empty()) return 0;
  if (FileKindOf(o.Out) != TFileKind::Text) {
    TRecordingInfo info = DescribeRecording(o.Device, shape, o.Rate);
    info.bForce = o.bForce;
    info.bCompress = !o.bNoCompress;
    std::string error;
    recording = OpenRecording(o.Out, info, error);
    if (!recording) return std::fprintf(stderr, "travix: %s\n", error.c_str()), kExitFailed;
    progress.Recording = recording.get();
    return 0;
  }
  progress.Csv.File = std::fopen(o.Out.c_str(), "wb");  // the same bytes on every system
  if (!progress.Csv.File) return WriteError(o.Out);
  progress.Csv.ScanSamples = shape.Samples();
  progress.Csv.bRaw = o.Format == "raw";
  if (!progress.Csv.bRaw) progress.Csv.Header(shape.First, shape.Width, shape.Conversions, shape.MuxChannels);
  return 0;
}

// Why the stream ended, as the file keeps it.
std::string EndCause(uint32_t code, uint32_t status) {
  if (code) return "ADC_BulkContinuousEnd: " + ResultText(code);
  if (status) return "the stream failed: " + ResultText(status);
  return Interrupted() ? "complete (interrupted)" : "complete";
}

// Closes a CSV or raw file and rewrites its side file with the gaps and the end.
bool CloseText(TSideFile& side, const std::string& endCause) {
  uint64_t samples = progress.Bytes.load() / 2, width = side.Shape.Samples();
  if (samples % width)
    side.Gaps.push_back({samples / width, 1, "the last scan was incomplete (" + std::to_string(samples % width) + " samples)"});
  side.EndCause = endCause;
  bool bWritten = CloseFile(progress.Csv.File);
  progress.Csv.File = nullptr;
  return bWritten && WriteSideFile(side);
}

uint32_t StartStream(const TStreamOptions& o, uint32_t device, uint32_t bufferBytes, uint32_t context, double& rate) {
  rate = o.Rate;
  return o.Rate > 0 ? ADC_BulkContinuousCallbackStartClocked(device, bufferBytes, 16, context, StreamCallback, &rate)
                    : ADC_BulkContinuousCallbackStart(device, bufferBytes, 16, context, StreamCallback);
}

// The recordings of several devices, a group each in one .h5 file.
int OpenSeveral(const TStreamOptions& o, std::vector<TRecordingInfo>& infos, TRecordingWriters& writers) {
  if (FileKindOf(o.Out) != TFileKind::Hdf5 || !o.Plot.empty())
    return std::fprintf(stderr, "travix: several devices record into one --out FILE.h5 only (no --plot)\n"), kExitUsage;
  for (uint32_t device : o.Devices) {
    if (int status = ApplyChannels(device, o.Channels)) return status;
    infos.push_back(DescribeRecording(device, ReadScanShape(device), o.Rate));
    infos.back().bForce = o.bForce;
    infos.back().bCompress = !o.bNoCompress;
  }
  std::string error;
  writers = OpenRecordings(o.Out, infos, error);
  if (writers.empty()) return std::fprintf(stderr, "travix: %s\n", error.c_str()), kExitFailed;
  return 0;
}

// Several devices at once, a stream (and its consumer thread) each, into one .h5 file on the
// host's clocks: each buffer is stamped as it arrives, so the devices line up to the host's
// arrival times, not to a shared hardware clock.
int StreamSeveral(const TStreamOptions& o) {
  std::vector<TRecordingInfo> infos;
  TRecordingWriters writers;
  if (int status = OpenSeveral(o, infos, writers)) return status;
  CatchInterrupts();
  size_t started = 0;
  uint32_t code = 0;
  for (; started < o.Devices.size(); ++started) {
    streams[started].Recording = writers[started].get();
    double rate = 0;
    code = StartStream(o, o.Devices[started], BufferBytesFor(o, infos[started].Shape), uint32_t(started), rate);
    if (code) break;
    writers[started]->SetRate(o.Rate > 0 ? rate : 0);
    if (o.Rate > 0) std::fprintf(stderr, "device %u clocked at %.6g scans per second\n", o.Devices[started], rate);
  }
  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  auto anyFailed = [&] { return std::any_of(writers.begin(), writers.end(), [](auto& w) { return w->Failed(); }); };
  while (!code && !Interrupted() && !anyFailed() && (o.Seconds == 0 || elapsed() < o.Seconds))
    std::this_thread::sleep_for(std::chrono::milliseconds(o.Seconds > 0 && o.Seconds < 0.2 ? 20 : 200));
  int result = code ? Fail(o.Rate > 0 ? "ADC_BulkContinuousCallbackStartClocked" : "ADC_BulkContinuousCallbackStart", code) : 0;
  for (size_t i = 0; i < writers.size(); ++i) {
    uint32_t status = 0, ended = i < started ? ADC_BulkContinuousEnd(o.Devices[i], &status) : 0;
    std::string label = "device " + std::to_string(o.Devices[i]) + ": ";
    if (i < started) PrintProgress(o.Devices[i], elapsed(), true, streams[i], label.c_str());
    streams[i].Recording = nullptr;  // its callback thread has made its final call
    std::string cause = i < started ? EndCause(ended, status) : "not started: " + ResultText(code);
    bool bWritten = writers[i]->Finish(cause);
    if (!result && ended) result = Fail("ADC_BulkContinuousEnd", ended);
    if (!result && status) result = Fail("ADC_BulkContinuousEnd (status)", status);
    if (!result && !bWritten)
      result = (std::fprintf(stderr, "travix: cannot write %s: %s\n", o.Out.c_str(), writers[i]->Error().c_str()), kExitFailed);
  }
  return result;
}

// Runs the stream until the time is up, Ctrl-C, or the file fails; then ends it and closes the file.
int Stream(const TStreamOptions& o, const TContext& ctx) {
  PaceSimulated(ctx);
  if (o.Devices.size() > 1) return StreamSeveral(o);
  if (int status = ApplyChannels(o.Device, o.Channels)) return status;
  const TScanShape shape = ReadScanShape(o.Device);
  std::unique_ptr<TRecordingWriter> recording;
  if (int status = OpenOutput(o, shape, recording)) return status;
  TSideFile side{o.Out, o.Format, shape, 0};
  side.StartTime = UtcText(UtcNs());
  const uint32_t bufferBytes = BufferBytesFor(o, shape);
  CatchInterrupts();
  double rate = o.Rate;
  uint32_t code = o.Rate > 0 ? ADC_BulkContinuousCallbackStartClocked(o.Device, bufferBytes, 16, 0, StreamCallback, &rate)
                             : ADC_BulkContinuousCallbackStart(o.Device, bufferBytes, 16, 0, StreamCallback);
  if (code) {
    if (progress.Csv.File) CloseFile(progress.Csv.File);
    if (recording) recording->Finish("not started: " + ResultText(code));
    return Fail(o.Rate > 0 ? "ADC_BulkContinuousCallbackStartClocked" : "ADC_BulkContinuousCallbackStart", code);
  }
  if (o.Rate > 0) std::fprintf(stderr, "clocked at %.6g scans per second\n", rate);
  side.Rate = o.Rate > 0 ? rate : 0;
  if (recording) recording->SetRate(side.Rate);
  if (progress.Csv.File && !WriteSideFile(side)) {
    uint32_t ignored = 0;
    ADC_BulkContinuousEnd(o.Device, &ignored);
    CloseFile(progress.Csv.File);
    return WriteError(o.Out + ".json");
  }
  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  // A file that fails stops the stream: nothing more could be kept.
  auto fileFailed = [&] { return (progress.Csv.File && std::ferror(progress.Csv.File)) || (recording && recording->Failed()); };
  while (!Interrupted() && !fileFailed() && (o.Seconds == 0 || elapsed() < o.Seconds)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(o.Seconds > 0 && o.Seconds < 0.2 ? 20 : 200));
    PrintProgress(o.Device, elapsed(), false);
  }
  uint32_t status = 0;
  code = ADC_BulkContinuousEnd(o.Device, &status);
  PrintProgress(o.Device, elapsed(), true);
  // The callback thread has made its final call: the file is the main thread's again.
  progress.Recording = nullptr;
  bool bWritten = recording ? recording->Finish(EndCause(code, status)) : !progress.Csv.File || CloseText(side, EndCause(code, status));
  if (code) return Fail("ADC_BulkContinuousEnd", code);
  if (status) return Fail("ADC_BulkContinuousEnd (status)", status);
  if (!bWritten && recording) return std::fprintf(stderr, "travix: cannot write %s: %s\n", o.Out.c_str(), recording->Error().c_str()), kExitFailed;
  if (!bWritten) return WriteError(o.Out);
  return o.Plot.empty() ? 0 : PlotDataFile(o.Out, o.Plot);
}

}  // namespace

void AddAdcStreamCommand(CLI::App& adc, TContext& ctx) {
  CLI::App* stream = adc.add_subcommand("stream", "continuous acquisition (clocked with --rate), one scan a CSV line; Ctrl-C ends it");
  auto o = std::make_shared<TStreamOptions>();
  CLI::Option* one = AddDevice(stream, o->Device);
  AddDevices(stream, o->Devices, "--device", "several devices at once, into one --out FILE.h5 (a group each)")->excludes(one);
  AddReal(stream, "--rate", o->Rate, "scans per second; the counter clocks the scans", TReal::Positive)->type_name("HZ");
  AddReal(stream, "--seconds", o->Seconds, "how long (default: until Ctrl-C)", TReal::NonNegative)->type_name("S");
  stream->add_option("--out", o->Out, "the file the scans go to: .h5 (HDF5), .sr (sigrok session), or CSV/raw with FILE.json describing it")->type_name("FILE");
  stream->add_option("--format", o->Format, "csv (one scan a line, counts) or raw (uint16 little-endian)")
      ->check(CLI::IsMember({"csv", "raw"}));
  AddChannels(stream, o->Channels);
  stream->add_flag("--force", o->bForce, "a .h5 or .sr --out may replace an existing file");
  stream->add_flag("--no-compress", o->bNoCompress, "store a .h5 file's counts uncompressed");
  AddSize(stream, "--buffer", o->BufferBytes, "bytes a buffer (0: chosen from the rate)", kMaxBufferBytes);
  AddPlot(stream, o->Plot)->needs("--out");
  OnRun(stream, ctx, [o, &ctx] {
    if (o->Devices.size() == 1) o->Device = o->Devices[0];
    return Stream(*o, ctx);
  });
}

}  // namespace travix::cli
