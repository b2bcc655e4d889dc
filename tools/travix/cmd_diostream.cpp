// travix dio stream: the digital input stream, 16-bit words of lines D0..D15, to a file.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "files/recording.h"
#include "travix/travix.h"
#include "travix/travix_sim.h"

namespace travix::cli {

namespace {

struct TDioStreamOptions {
  uint32_t Device = TRAVIX_DEVICE_INDEX_FIRST;
  double Rate = 0;      // words per second: the read clock
  uint32_t Frames = 0;  // frames to read; 0: --seconds says how many words
  double Seconds = 0;
  uint32_t FramePoints = 4096;  // words a frame
  std::string Out;
  std::string Format = "csv";  // or "raw": the words as they come, uint16 little-endian
  bool bForce = false;
  bool bNoCompress = false;
};

// Where the words go: a recording (.h5, .sr), or a CSV (sample,word a line) or raw file.
struct TDioOutput {
  std::unique_ptr<TRecordingWriter> Recording;
  FILE* Text = nullptr;
  bool bRaw = false;
  uint64_t Words = 0;

  ~TDioOutput() {
    if (Text) std::fclose(Text);
  }
  void Write(const uint16_t* words, size_t count) {
    if (Recording) Recording->Append(words, count, MonotonicNs(), UtcNs());
    if (Text && bRaw) {
      for (size_t i = 0; i < count; ++i) std::fputc(words[i] & 0xFF, Text), std::fputc(words[i] >> 8, Text);
    } else if (Text) {
      for (size_t i = 0; i < count; ++i) std::fprintf(Text, "%llu,%u\n", (unsigned long long)(Words + i), words[i]);
    }
    Words += count;
  }
  bool Failed() const { return (Recording && Recording->Failed()) || (Text && std::ferror(Text)); }
};

int OpenDioOutput(const TDioStreamOptions& o, uint32_t slot, TDioOutput& out) {
  if (FileKindOf(o.Out) != TFileKind::Text) {
    TRecordingInfo info = DescribeRecording(slot, TScanShape{}, o.Rate);
    info.bDigital = true;
    info.bForce = o.bForce;
    info.bCompress = !o.bNoCompress;
    std::string error;
    out.Recording = OpenRecording(o.Out, info, error);
    if (!out.Recording) return std::fprintf(stderr, "travix: %s\n", error.c_str()), kExitFailed;
    return 0;
  }
  out.Text = std::fopen(o.Out.c_str(), "wb");  // the same bytes on every system
  if (!out.Text) return WriteError(o.Out);
  out.bRaw = o.Format == "raw";
  if (!out.bRaw) std::fputs("sample,word\n", out.Text);
  return 0;
}

// On a terminal, the words so far and their rate, at most five times a second (a log gets the
// final line only).
struct TDioProgress {
  std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now(), Shown = Start;

  void Show(uint64_t words) {
    auto now = std::chrono::steady_clock::now();
    if (!StderrIsTerminal() || now - Shown < std::chrono::milliseconds(200)) return;
    Shown = now;
    double seconds = std::chrono::duration<double>(now - Start).count();
    std::fprintf(stderr, "\rwords %llu  %.6g words/s   ", (unsigned long long)words, seconds > 0 ? words / seconds : 0.0);
  }
};

// Reads `total` words frame by frame; why it stopped, or "" when all came or Ctrl-C ended it
// (after the frame in flight). A short frame ends the stream: the device has nothing more to give.
std::string ReadFrames(uint32_t slot, uint64_t total, uint32_t framePoints, TDioOutput& out, uint32_t& code) {
  std::vector<uint16_t> frame(framePoints);
  TDioProgress progress;
  while (out.Words < total && !out.Failed() && !Interrupted()) {
    uint32_t points = uint32_t(std::min<uint64_t>(framePoints, total - out.Words)), bytes = 0;
    code = DIO_StreamFrame(slot, points, frame.data(), &bytes);
    out.Write(frame.data(), std::min(bytes / 2, points));
    if (code) return "DIO_StreamFrame: " + ResultText(code);
    if (bytes / 2 < points)
      return "the stream ended: " + std::to_string(out.Words) + " of " + std::to_string(total) + " words came";
    progress.Show(out.Words);
  }
  return "";
}

// Closes the stream and the file; the exit status.
int FinishDio(const TDioStreamOptions& o, uint32_t slot, TDioOutput& out, const std::string& stopped, uint32_t code) {
  uint32_t closed = DIO_StreamClose(slot);
  std::fprintf(stderr, "%swords %llu  rate %.6g Hz\n", StderrIsTerminal() ? "\r" : "", (unsigned long long)out.Words, o.Rate);
  const char* complete = Interrupted() ? "complete (interrupted)" : "complete";
  bool bWritten = out.Recording ? out.Recording->Finish(stopped.empty() ? complete : stopped)
                                : CloseFile(out.Text);
  out.Text = nullptr;
  if (code) return Fail("DIO_StreamFrame", code);
  if (!stopped.empty()) return std::fprintf(stderr, "travix: %s\n", stopped.c_str()), kExitFailed;
  if (closed) return Fail("DIO_StreamClose", closed);
  if (!bWritten && out.Recording)
    return std::fprintf(stderr, "travix: cannot write %s: %s\n", o.Out.c_str(), out.Recording->Error().c_str()), kExitFailed;
  return bWritten ? 0 : WriteError(o.Out);
}

// Products whose stream opens without a request (those that also carry the DAC's stream) have
// nothing told to start their simulated input, so it is started here: the counting words.
void FeedSimulated(const TContext& ctx) {
  if (ctx.Simulate.empty()) return;
  for (uint32_t simId = 1; simId <= TRAVIX_DEVICE_SLOT_COUNT; ++simId) TRAVIX_SimDioStreamInput(simId, nullptr, 0, 1);
}

int StreamDio(TDioStreamOptions o, const TContext& ctx) {
  uint32_t slot = ResolveDeviceIndex(o.Device);
  if (slot == 0xFFFFFFFF) return Fail("ResolveDeviceIndex", TRAVIX_GetLastError());
  // The stream first: a product without one leaves no file behind.
  uint32_t code = DIO_StreamOpen(slot, 1);
  if (code) return Fail("DIO_StreamOpen", code);
  FeedSimulated(ctx);
  TDioOutput out;
  if (int status = OpenDioOutput(o, slot, out)) return DIO_StreamClose(slot), status;
  double writeHz = 0;  // the output clock stays off
  if ((code = DIO_StreamSetClocks(slot, &o.Rate, &writeHz))) {
    if (out.Recording) out.Recording->Finish("DIO_StreamSetClocks: " + ResultText(code));
    return DIO_StreamClose(slot), Fail("DIO_StreamSetClocks", code);
  }
  if (out.Recording) out.Recording->SetRate(o.Rate);  // the rate the oscillator makes
  uint64_t total = o.Frames ? uint64_t(o.Frames) * o.FramePoints : uint64_t(std::llround(o.Rate * o.Seconds));
  code = 0;
  CatchInterrupts();
  std::string stopped = ReadFrames(slot, total, o.FramePoints, out, code);
  if (stopped.empty() && out.Failed()) stopped = "the file failed";
  return FinishDio(o, slot, out, stopped, code);
}

}  // namespace

void AddDioStreamCommand(CLI::App& dio, TContext& ctx) {
  CLI::App* stream = dio.add_subcommand("stream", "reads the digital input stream (words of lines D0..D15) into a file; Ctrl-C ends it after the frame in flight");
  auto o = std::make_shared<TDioStreamOptions>();
  AddDevice(stream, o->Device)->required();
  AddReal(stream, "--rate", o->Rate, "words per second: the read clock (set to the nearest the oscillator makes)",
          TReal::Positive)->type_name("HZ")->required();
  CLI::Option* frames = stream->add_option("--frames", o->Frames, "frames to read")->type_name("N")->check(CLI::PositiveNumber);
  CLI::Option* seconds = AddReal(stream, "--seconds", o->Seconds, "seconds of words at the rate", TReal::Positive)->type_name("S");
  frames->excludes(seconds);
  stream->add_option("--frame-points", o->FramePoints, "words a frame (default 4096)")->type_name("N")
      ->check(CLI::Range(1u, 1u << 24));
  stream->add_option("--out", o->Out, "the file: .h5 (HDF5), .sr (sigrok logic D0..D15), or CSV/raw")
      ->type_name("FILE")->required();
  stream->add_option("--format", o->Format, "csv (sample,word a line) or raw (uint16 little-endian)")
      ->check(CLI::IsMember({"csv", "raw"}));
  stream->add_flag("--force", o->bForce, "a .h5 or .sr --out may replace an existing file");
  stream->add_flag("--no-compress", o->bNoCompress, "store a .h5 file's words uncompressed");
  OnRun(stream, ctx, [o, frames, seconds, &ctx] {
    if (!frames->count() && !seconds->count()) return UsageError("dio stream: --frames N or --seconds S says how much to read");
    return StreamDio(*o, ctx);
  });
}

}  // namespace travix::cli
