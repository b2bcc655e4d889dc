// travix adc acquire: a bulk acquisition into a file, with a progress bar.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli.h"
#include "travix/travix.h"

namespace travix::cli {

namespace {

constexpr uint8_t kStartRequest = 0xBF;
constexpr uint32_t kTriggerByte = 17;
constexpr int kBarWidth = 40;

struct TAcquireArgs {
  uint32_t Device = TRAVIX_DEVICE_INDEX_FIRST;
  uint32_t Bytes = 0;
  std::string Out;
};

bool ParseAcquireArgs(const std::vector<std::string>& words, TAcquireArgs& parsed) {
  bool bHaveBytes = false;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    bool bValue = i + 1 < words.size();
    if (word == "--bytes" && bValue) {
      if (!ParseNumber(words[++i], parsed.Bytes)) return false;
      bHaveBytes = true;
    } else if (word == "--out" && bValue) {
      parsed.Out = words[++i];
    } else if (word.rfind("--", 0) == 0 || !ParseDevice(word, parsed.Device)) {
      return false;
    }
  }
  return bHaveBytes && !parsed.Out.empty();
}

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

void DrawBar(uint32_t total, uint32_t left) {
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
      std::fprintf(stderr, "\n");
      return code;
    }
    DrawBar(total, left);
    if (left == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::fprintf(stderr, "\n");
  return 0;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool bWritten = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && bWritten;
}

}  // namespace

int CmdAdcAcquire(const TArgs& args) {
  TAcquireArgs parsed;
  if (args.Words.empty() || args.Words[0] != "acquire" || !ParseAcquireArgs(args.Words, parsed)) {
    std::fprintf(stderr, "usage: travix adc acquire [DEVICE] --bytes N --out FILE\n");
    return 2;
  }
  std::vector<uint8_t> samples(parsed.Bytes);
  uint32_t code = ADC_BulkAcquire(parsed.Device, parsed.Bytes, samples.data());
  if (code) return Fail("adc acquire", code);
  code = StartIfByRequest(parsed.Device);
  if (code) {
    ADC_BulkAbort(parsed.Device);
    return Fail("adc acquire: start", code);
  }
  code = FollowWithBar(parsed.Device, parsed.Bytes);
  if (code) return Fail("adc acquire", code);
  if (!WriteFile(parsed.Out, samples)) {
    std::fprintf(stderr, "travix: adc acquire: cannot write %s\n", parsed.Out.c_str());
    return 1;
  }
  std::printf("acquired %u bytes into %s\n", parsed.Bytes, parsed.Out.c_str());
  return 0;
}

}  // namespace travix::cli
