// travix adc stream: continuous acquisition to a CSV file with a live progress line.
#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cli.h"
#include "travix/travix.h"
#include "travix/travix_sim.h"

namespace travix::cli {

namespace {

struct TStreamOptions {
  uint32_t Device = TRAVIX_DEVICE_INDEX_FIRST;
  double Rate = 0;     // scans per second for the clocked start; 0: the plain start
  double Seconds = 0;  // 0: until Ctrl-C
  std::string Out;
  uint32_t BufferBytes = 0;  // 0: 64 KiB, or a tenth of a second of a clocked stream
};

// The scan the device's ADC configuration block describes.
struct TScanShape {
  uint32_t First = 0;
  uint32_t Width = 1;
  uint32_t Conversions = 1;
  uint32_t MuxChannels = 16;
  uint32_t Samples() const { return Width * Conversions; }
};

bool ParseReal(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && !*end && value >= 0;
}

bool ParseOptions(const std::vector<std::string>& words, TStreamOptions& o) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    bool hasValue = i + 1 < words.size();
    if (w == "--rate" && hasValue) {
      if (!ParseReal(words[++i], o.Rate) || o.Rate <= 0) return false;
    } else if (w == "--seconds" && hasValue) {
      if (!ParseReal(words[++i], o.Seconds)) return false;
    } else if (w == "--out" && hasValue) {
      o.Out = words[++i];
    } else if (w == "--buffer" && hasValue) {
      if (!ParseNumber(words[++i], o.BufferBytes)) return false;
    } else if (w.rfind("--", 0) == 0 || !ParseDevice(w, o.Device)) {
      return false;
    }
  }
  return true;
}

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

  void Write(const uint16_t* samples, uint32_t count) {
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
  TCsvWriter Csv;
};

TStreamProgress progress;
std::atomic<bool> interrupted{false};

void OnInterrupt(int) { interrupted = true; }

void StreamCallback(uint16_t* pBuf, uint32_t BufSize, uint32_t Flags, uint32_t) {
  if (Flags & TRAVIX_CONT_FINAL) return;
  if (Flags & TRAVIX_CONT_NEW_BUFFER) progress.Overruns.fetch_add(1, std::memory_order_relaxed);
  if (progress.Csv.File) progress.Csv.Write(pBuf, BufSize / 2);
  progress.Bytes.fetch_add(BufSize, std::memory_order_relaxed);
}

// Reads the device's block; a single channel when it has none to read.
TScanShape ReadScanShape(uint32_t device) {
  TScanShape shape;
  uint8_t block[32] = {};
  uint32_t size = sizeof(block);
  if (ADC_GetConfig(device, block, &size) != 0 || size < 20) return shape;
  uint32_t first = block[18] & 0x0F, last = block[18] >> 4;
  if (size > 20) {
    first |= uint32_t(block[20] & 0x0F) << 4;
    last |= block[20] & 0xF0;
    shape.MuxChannels = 256;
  }
  shape.First = first;
  shape.Width = last >= first ? last - first + 1 : shape.MuxChannels - first + last + 1;
  shape.Conversions = uint32_t(block[19]) + 1;
  return shape;
}

// A clocked stream's buffers fill in about a tenth of a second, so the end never waits long.
uint32_t BufferBytesFor(const TStreamOptions& o, const TScanShape& shape) {
  if (o.BufferBytes) return o.BufferBytes;
  if (o.Rate <= 0) return 65536;
  double bytes = o.Rate * shape.Samples() * 2 / 10;
  return bytes >= 65536 ? 65536 : bytes <= 512 ? 512 : uint32_t(bytes) / 512 * 512;
}

void PrintProgress(uint32_t device, double seconds, bool final) {
  static uint32_t pool = 0;
  uint32_t blank = 0, accessing = 0, filled = 0;
  if (ADC_BulkContinuousDebug(device, &blank, &accessing, &filled) == 0) pool = blank + accessing + filled;
  uint64_t bytes = progress.Bytes.load();
  std::fprintf(stderr, "\rsamples %llu  %.3f MB/s  pool %u  overruns %u%s", (unsigned long long)(bytes / 2),
               seconds > 0 ? bytes / seconds / 1e6 : 0.0, pool, progress.Overruns.load(), final ? "\n" : "   ");
}

// Simulated devices stream in real time, like hardware: 1,000,000 samples per second for the
// plain start, the counter rate times the block's scan for the clocked one.
void PaceSimulated(const TArgs& args) {
  if (args.Simulate.empty()) return;
  for (uint32_t simId = 1; simId <= TRAVIX_DEVICE_SLOT_COUNT; ++simId)
    TRAVIX_SimAdcStreamMode(simId, TRAVIX_SIM_STREAM_PACED, 1000000);
}

}  // namespace

int CmdAdcStream(const TArgs& args) {
  TStreamOptions o;
  if (!ParseOptions(args.Words, o)) {
    std::fprintf(stderr, "usage: travix adc stream [DEVICE] [--rate HZ] [--seconds S] [--out FILE.csv] [--buffer BYTES]\n");
    return 2;
  }
  PaceSimulated(args);
  const TScanShape shape = ReadScanShape(o.Device);
  if (!o.Out.empty()) {
    progress.Csv.File = std::fopen(o.Out.c_str(), "w");
    if (!progress.Csv.File) {
      std::fprintf(stderr, "travix: cannot write %s\n", o.Out.c_str());
      return 1;
    }
    progress.Csv.ScanSamples = shape.Samples();
    progress.Csv.Header(shape.First, shape.Width, shape.Conversions, shape.MuxChannels);
  }
  const uint32_t bufferBytes = BufferBytesFor(o, shape);
  std::signal(SIGINT, OnInterrupt);
  uint32_t code = o.Rate > 0 ? ADC_BulkContinuousCallbackStartClocked(o.Device, bufferBytes, 16, 0, StreamCallback, &o.Rate)
                             : ADC_BulkContinuousCallbackStart(o.Device, bufferBytes, 16, 0, StreamCallback);
  if (code) return Fail("stream start", code);
  if (o.Rate > 0) std::fprintf(stderr, "clocked at %.6g scans per second\n", o.Rate);
  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  while (!interrupted && (o.Seconds == 0 || elapsed() < o.Seconds)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    PrintProgress(o.Device, elapsed(), false);
  }
  uint32_t status = 0;
  code = ADC_BulkContinuousEnd(o.Device, &status);
  PrintProgress(o.Device, elapsed(), true);
  if (progress.Csv.File) std::fclose(progress.Csv.File);
  if (code) return Fail("stream end", code);
  if (status) return Fail("stream", status);
  return 0;
}

}  // namespace travix::cli
