// travix adc acquire: a bulk acquisition into a file, with a progress bar.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli.h"
#include "files/recording.h"
#include "travix/travix.h"

namespace travix::cli {

namespace {

constexpr uint8_t kStartRequest = 0xBF;
constexpr uint32_t kTriggerByte = 17;
constexpr int kBarWidth = 40;
// The samples are held in memory until the file is written: a gibibyte at most.
constexpr uint64_t kMaxAcquireBytes = 1ull << 30;

struct TAcquireArgs {
  uint32_t Device = TRAVIX_DEVICE_INDEX_FIRST;
  uint32_t Bytes = 0;
  std::string Out;
  std::string Plot;
  bool bForce = false;  // a .h5 or .sr file may replace an existing one
  bool bNoCompress = false;
  std::string Channels;  // FIRST-LAST; empty: as the device holds them
};

// The acquisition starts no clock: with the trigger byte's bits 0 and 1 clear the device
// converts on the start request, otherwise on its trigger.
uint32_t StartIfByRequest(uint32_t device) {
  uint8_t block[32] = {};
  uint32_t size = sizeof block;
  uint32_t code = ADC_GetConfig(device, block, &size);
  if (code) return code;
  if (block[kTriggerByte] & 0x03) {
    std::fprintf(stderr, "waiting for the device's trigger\n");
    return 0;
  }
  return GenericVendorWrite(device, kStartRequest, 0, 0, 0, nullptr);
}

// A bar on a terminal; plain lines at every tenth otherwise, so a log stays readable.
void DrawBar(uint32_t total, uint32_t left) {
  static int shownTenth = -1;
  if (!StderrIsTerminal()) {
    int tenth = total ? int(uint64_t(total - left) * 10 / total) : 10;
    if (tenth != shownTenth) std::fprintf(stderr, "%u/%u bytes\n", total - left, total);
    shownTenth = tenth;
    return;
  }
  double done = total ? double(total - left) / total : 1.0;
  int filled = int(done * kBarWidth);
  std::fprintf(stderr, "\r[%s%s] %3d%%  %u/%u bytes", std::string(filled, '#').c_str(),
               std::string(kBarWidth - filled, ' ').c_str(), int(done * 100), total - left, total);
  std::fflush(stderr);
}

// Polls until every byte has come; the poll's error otherwise.
uint32_t FollowWithBar(uint32_t device, uint32_t total) {
  for (;;) {
    uint32_t left = 0;
    uint32_t code = ADC_BulkPoll(device, &left);
    if (code) {
      if (StderrIsTerminal()) std::fprintf(stderr, "\n");
      return code;
    }
    DrawBar(total, left);
    if (left == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (StderrIsTerminal()) std::fprintf(stderr, "\n");
  return 0;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool bWritten = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return CloseFile(file) && bWritten;
}

// The samples as a .h5 or .sr recording, opened before the acquisition so a file that cannot be
// made costs no data.
std::unique_ptr<TRecordingWriter> OpenAcquireRecording(const TAcquireArgs& o) {
  TRecordingInfo info = DescribeRecording(o.Device, ReadScanShape(o.Device), 0);
  info.bForce = o.bForce;
  info.bCompress = !o.bNoCompress;
  std::string error;
  auto recording = OpenRecording(o.Out, info, error);
  if (!recording) std::fprintf(stderr, "travix: %s\n", error.c_str());
  return recording;
}

int Acquire(const TAcquireArgs& o) {
  const bool bRecording = FileKindOf(o.Out) != TFileKind::Text;
  if (int status = ApplyChannels(o.Device, o.Channels)) return status;
  std::unique_ptr<TRecordingWriter> recording = bRecording ? OpenAcquireRecording(o) : nullptr;
  if (bRecording && !recording) return kExitFailed;
  std::vector<uint8_t> samples(o.Bytes);
  uint32_t code = ADC_BulkAcquire(o.Device, o.Bytes, samples.data());
  if (code) return recording && recording->Finish("not started: " + ResultText(code)), Fail("ADC_BulkAcquire", code);
  code = StartIfByRequest(o.Device);
  if (code) {
    ADC_BulkAbort(o.Device);
    if (recording) recording->Finish("not started: " + ResultText(code));
    return Fail("GenericVendorWrite (start)", code);
  }
  code = FollowWithBar(o.Device, o.Bytes);
  if (code) return recording && recording->Finish("the acquisition failed: " + ResultText(code)), Fail("ADC_BulkPoll", code);
  if (recording) {
    // The block is one buffer: it arrived whole when the poll saw its last byte.
    recording->Append(reinterpret_cast<const uint16_t*>(samples.data()), samples.size() / 2, MonotonicNs(), UtcNs());
    if (!recording->Finish("complete"))
      return std::fprintf(stderr, "travix: cannot write %s: %s\n", o.Out.c_str(), recording->Error().c_str()), kExitFailed;
  } else {
    if (!WriteFile(o.Out, samples)) return WriteError(o.Out);
    if (!WriteSideFile({o.Out, "raw", ReadScanShape(o.Device), 0})) return WriteError(o.Out + ".json");
  }
  std::printf("acquired %u bytes into %s\n", o.Bytes, o.Out.c_str());
  return o.Plot.empty() ? 0 : PlotDataFile(o.Out, o.Plot);
}

}  // namespace

void AddAdcAcquireCommand(CLI::App& adc, TContext& ctx) {
  CLI::App* acquire = adc.add_subcommand("acquire", "bulk acquisition of N bytes into a file");
  auto o = std::make_shared<TAcquireArgs>();
  AddDevice(acquire, o->Device);
  AddSize(acquire, "--bytes", o->Bytes, "bytes to acquire (an even number; 64k, 1M ...)", kMaxAcquireBytes)->required();
  acquire->add_option("--out", o->Out, "the file the samples go to: .h5 (HDF5), .sr (sigrok session), or raw uint16 little-endian with FILE.json describing it")->required()->type_name("FILE");
  AddChannels(acquire, o->Channels);
  acquire->add_flag("--force", o->bForce, "a .h5 or .sr --out may replace an existing file");
  acquire->add_flag("--no-compress", o->bNoCompress, "store a .h5 file's counts uncompressed");
  AddPlot(acquire, o->Plot);
  OnRun(acquire, ctx, [o] { return Acquire(*o); });
}

}  // namespace travix::cli
