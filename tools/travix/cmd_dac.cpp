// travix dac set|wave: immediate analog output, and a waveform streamed through the library's
// DAC output worker.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "cli.h"
#include "travix/travix.h"

namespace travix::cli {

namespace {

constexpr uint32_t kFramePoints = 6400;  // the most one frame takes
// The one result QueueFrame answers by trying again; other codes go back to the caller.
constexpr uint32_t kQueueFull = 21;
// This code and the next are results of DACOutputStart that Wave does not count as failures.
constexpr uint32_t kAlreadyRunning = 183;
constexpr uint32_t kNoFeature = 1349;
// Full swing gives 2048 - 2047 = 1 up to 2048 + 2047 = 4095, so samples stay within 12 bits and
// centre on 2048.
constexpr double kMid = 2048.0, kSwing = 2047.0;  // 12-bit samples

struct TWaveArgs {
  uint32_t Device = TRAVIX_DEVICE_INDEX_FIRST;
  std::string Shape = "sine";
  double Freq = 1000.0, Rate = 100000.0, Seconds = 1.0;
};

// Any shape other than sine or square is computed as a ramp; the IsMember check on --shape makes
// that the literal "ramp". At phase 0.25 a sine or square gives 4095, and a ramp gives 2048 -
// 1023.5, rounded to 1025.
uint16_t Sample(const std::string& shape, double phase) {  // phase in [0, 1)
  double level = shape == "sine"     ? std::sin(2 * std::numbers::pi * phase)
                 : shape == "square" ? (phase < 0.5 ? 1.0 : -1.0)
                                     : 2 * phase - 1;
  return uint16_t(std::lround(kMid + kSwing * level));
}

// Queues one frame, waiting while the worker's queue is full.
uint32_t QueueFrame(uint32_t device, std::vector<uint16_t>& frame) {
  // There is no limit on the retries: the loop ends when the frame is accepted or another code
  // comes back. The short sleep keeps the wait from spinning.
  for (;;) {
    uint32_t code = DACOutputFrame(device, uint32_t(frame.size()), frame.data());
    if (code != kQueueFull) return code;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Generates and queues the samples frame by frame, returning the first error code. It needs the
// rate the device really runs at and a total above zero, since the percentage divides by it.
uint32_t Stream(const TWaveArgs& wave, double rate, uint64_t total) {
  std::vector<uint16_t> frame;
  uint64_t done = 0;
  int shown = -1;
  while (done < total) {
    // The last frame is cut to what remains: 100000 samples make 15 frames of 6400 and one of
    // 4000.
    frame.resize(size_t(std::min<uint64_t>(kFramePoints, total - done)));
    for (size_t i = 0; i < frame.size(); ++i) {
      // The phase comes from the sample's index in the whole stream, so the wave has no jump
      // between frames. At 1000 Hz and 100000 samples/s, sample 6425 is at 64.25 cycles, phase
      // 0.25.
      double phase = std::fmod(double(done + i) * wave.Freq / rate, 1.0);
      frame[i] = Sample(wave.Shape, phase);
    }
    if (uint32_t code = QueueFrame(wave.Device, frame)) return code;
    done += frame.size();
    int percent = int(done * 100 / total);
    // Prints only when the tens digit has moved on since the last print, so small frames do not
    // flood the terminal.
    if (percent / 10 != shown / 10 && StderrIsTerminal()) {
      std::fprintf(stderr, "\rqueued %llu of %llu samples (%d%%)", (unsigned long long)done,
                   (unsigned long long)total, percent);
      shown = percent;
    }
  }
  if (StderrIsTerminal()) std::fprintf(stderr, "\n");
  return 0;
}

int Wave(const TWaveArgs& wave) {
  double rate = wave.Rate;
  // The rate is passed by pointer and may come back changed, so the sample count and phases below
  // use this variable, not wave.Rate.
  if (uint32_t code = DACOutputOpen(wave.Device, &rate)) return Fail("DACOutputOpen", code);
  uint32_t code = DACOutputSetCount(wave.Device, 1);
  // Remembers which call a later error code belongs to, for the message at the end.
  const char* call = code ? "DACOutputSetCount" : "DACOutputFrame";
  uint64_t total = uint64_t(std::llround(wave.Seconds * rate));
  // A very short --seconds can round to nothing: 0.000001 s at 100000 Hz is 0.1 samples. One
  // sample is then sent.
  if (total == 0) total = 1;
  if (!code) code = Stream(wave, rate, total);
  // A stream shorter than the worker's start threshold starts here.
  uint32_t start = code ? 0 : DACOutputStart(wave.Device);
  if (start && start != kAlreadyRunning && start != kNoFeature) code = start, call = "DACOutputStart";
  // Once the open has succeeded, the output is closed whatever failed in between. The earlier
  // error is reported ahead of one from the close.
  uint32_t closed = DACOutputClose(wave.Device, 0);
  if (code) return Fail(call, code);
  if (closed) return Fail("DACOutputClose", closed);
  std::printf("%s: %llu samples at %.4f Hz (%.6g s), %.6g Hz signal\n", wave.Shape.c_str(),
              (unsigned long long)total, rate, double(total) / rate, wave.Freq);
  return 0;
}

int Set(uint32_t device, uint32_t channel, uint32_t value) {
  if (uint32_t code = DACDirect(device, uint16_t(channel), uint16_t(value))) return Fail("DACDirect", code);
  std::printf("channel %u set to 0x%04X\n", channel, value);
  return 0;
}

}  // namespace

void AddDacCommands(CLI::App& app, TContext& ctx) {
  CLI::App* dac = app.add_subcommand("dac", "the analog outputs");
  dac->require_subcommand(1);

  struct TSetOptions {
    uint32_t Device = TRAVIX_DEVICE_INDEX_FIRST, Channel = 0, Value = 0;
  };
  auto s = std::make_shared<TSetOptions>();
  CLI::App* set = dac->add_subcommand("set", "writes one DAC channel now");
  // The range checks here and on VALUE make the 16-bit casts in Set lossless.
  set->add_option("CH", s->Channel, "the channel")->required()->check(CLI::Range(0u, 0xFFFFu));
  set->add_option("VALUE", s->Value, "the code (0-65535)")->required()->check(CLI::Range(0u, 0xFFFFu));
  AddDevice(set, s->Device, "--device");
  OnRun(set, ctx, [s] { return Set(s->Device, s->Channel, s->Value); });

  auto w = std::make_shared<TWaveArgs>();
  CLI::App* wave = dac->add_subcommand("wave", "streams a waveform (12-bit, one channel)");
  wave->add_option("--shape", w->Shape, "sine, square or ramp")->check(CLI::IsMember({"sine", "square", "ramp"}));
  AddReal(wave, "--freq", w->Freq, "the signal's frequency", TReal::Positive)->type_name("HZ");
  AddReal(wave, "--rate", w->Rate, "samples per second", TReal::Positive)->type_name("HZ");
  AddReal(wave, "--seconds", w->Seconds, "how long", TReal::Positive)->type_name("S");
  AddDevice(wave, w->Device, "--device");
  OnRun(wave, ctx, [w] { return Wave(*w); });
}

}  // namespace travix::cli
