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
constexpr uint32_t kQueueFull = 21;
constexpr uint32_t kAlreadyRunning = 183;
constexpr uint32_t kNoFeature = 1349;
constexpr double kMid = 2048.0, kSwing = 2047.0;  // 12-bit samples

struct TWaveArgs {
  uint32_t Device = TRAVIX_DEVICE_INDEX_FIRST;
  std::string Shape = "sine";
  double Freq = 1000.0, Rate = 100000.0, Seconds = 1.0;
};

bool ParseReal(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && !*end && std::isfinite(value) && value > 0;
}

// Takes "--device DEVICE" out of the words, if present.
bool TakeDevice(std::vector<std::string>& words, uint32_t& device) {
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] != "--device") continue;
    if (i + 1 == words.size() || !ParseDevice(words[i + 1], device)) return false;
    words.erase(words.begin() + long(i), words.begin() + long(i) + 2);
    return true;
  }
  return true;
}

bool ParseWave(std::vector<std::string> words, TWaveArgs& wave) {
  if (!TakeDevice(words, wave.Device)) return false;
  for (size_t i = 1; i + 1 < words.size(); i += 2) {
    const std::string& name = words[i];
    const std::string& value = words[i + 1];
    bool ok = name == "--shape"     ? (wave.Shape = value, value == "sine" || value == "square" || value == "ramp")
              : name == "--freq"    ? ParseReal(value, wave.Freq)
              : name == "--rate"    ? ParseReal(value, wave.Rate)
              : name == "--seconds" ? ParseReal(value, wave.Seconds)
                                    : false;
    if (!ok) {
      std::fprintf(stderr, "travix: dac wave: bad option %s %s\n", name.c_str(), value.c_str());
      return false;
    }
  }
  return words.size() % 2 == 1;
}

uint16_t Sample(const std::string& shape, double phase) {  // phase in [0, 1)
  double level = shape == "sine"     ? std::sin(2 * std::numbers::pi * phase)
                 : shape == "square" ? (phase < 0.5 ? 1.0 : -1.0)
                                     : 2 * phase - 1;
  return uint16_t(std::lround(kMid + kSwing * level));
}

// Queues one frame, waiting while the worker's queue is full.
uint32_t QueueFrame(uint32_t device, std::vector<uint16_t>& frame) {
  for (;;) {
    uint32_t code = DACOutputFrame(device, uint32_t(frame.size()), frame.data());
    if (code != kQueueFull) return code;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

uint32_t Stream(const TWaveArgs& wave, double rate, uint64_t total) {
  std::vector<uint16_t> frame;
  uint64_t done = 0;
  int shown = -1;
  while (done < total) {
    frame.resize(size_t(std::min<uint64_t>(kFramePoints, total - done)));
    for (size_t i = 0; i < frame.size(); ++i) {
      double phase = std::fmod(double(done + i) * wave.Freq / rate, 1.0);
      frame[i] = Sample(wave.Shape, phase);
    }
    if (uint32_t code = QueueFrame(wave.Device, frame)) return code;
    done += frame.size();
    int percent = int(done * 100 / total);
    if (percent / 10 != shown / 10) {
      std::fprintf(stderr, "\rqueued %llu of %llu samples (%d%%)", (unsigned long long)done,
                   (unsigned long long)total, percent);
      shown = percent;
    }
  }
  std::fprintf(stderr, "\n");
  return 0;
}

int Wave(const std::vector<std::string>& words) {
  TWaveArgs wave;
  if (!ParseWave(words, wave)) return 2;
  double rate = wave.Rate;
  if (uint32_t code = DACOutputOpen(wave.Device, &rate)) return Fail("dac wave: open", code);
  uint32_t code = DACOutputSetCount(wave.Device, 1);
  uint64_t total = uint64_t(std::llround(wave.Seconds * rate));
  if (total == 0) total = 1;
  if (!code) code = Stream(wave, rate, total);
  // A stream shorter than the worker's start threshold starts here.
  uint32_t start = code ? 0 : DACOutputStart(wave.Device);
  if (start && start != kAlreadyRunning && start != kNoFeature) code = start;
  uint32_t closed = DACOutputClose(wave.Device, 0);
  if (code) return Fail("dac wave", code);
  if (closed) return Fail("dac wave: close", closed);
  std::printf("%s: %llu samples at %.4f Hz (%.6g s), %.6g Hz signal\n", wave.Shape.c_str(),
              (unsigned long long)total, rate, double(total) / rate, wave.Freq);
  return 0;
}

int Set(std::vector<std::string> words) {
  uint32_t device = TRAVIX_DEVICE_INDEX_FIRST, channel = 0, value = 0;
  if (!TakeDevice(words, device) || words.size() != 3 || !ParseNumber(words[1], channel) ||
      !ParseNumber(words[2], value) || channel > 0xFFFF || value > 0xFFFF)
    return 2;
  if (uint32_t code = DACDirect(device, uint16_t(channel), uint16_t(value))) return Fail("dac set", code);
  std::printf("channel %u set to 0x%04X\n", channel, value);
  return 0;
}

}  // namespace

int CmdDac(const TArgs& args) {
  const std::vector<std::string>& words = args.Words;
  if (words.empty()) return 2;
  if (words[0] == "set") return Set(words);
  if (words[0] == "wave") return Wave(words);
  return 2;
}

}  // namespace travix::cli
