// travix adc scan|range|calibrate: the analog inputs.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "core/device_data.h"
#include "travix/travix.h"

namespace travix::cli {

namespace {

constexpr uint32_t kMaxChannels = 256;

struct TChannelSpan {
  uint32_t First = 0;
  uint32_t Last = 0;
};

// Options among the words: removes --volts and --save FILE, returning what they said.
bool TakeOptions(std::vector<std::string>& words, bool& bVolts, std::string& save) {
  std::vector<std::string> rest;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--volts") {
      bVolts = true;
    } else if (words[i] == "--save") {
      if (++i == words.size()) return false;
      save = words[i];
    } else {
      rest.push_back(words[i]);
    }
  }
  words.swap(rest);
  return true;
}

// The channels the scan wrote: the block's limits, or the immediate channels.
bool ScannedChannels(uint32_t device, TChannelSpan& span) {
  uint32_t slot = ResolveDeviceIndex(device);
  if (slot >= TRAVIX_DEVICE_SLOT_COUNT) return false;
  const TDeviceData& data = DeviceTable[slot];
  if (!data.bADCBulk) {
    span = {0, data.ImmADCs - 1};
    return data.ImmADCs > 0;
  }
  uint8_t block[22] = {};
  uint32_t size = sizeof block;
  if (ADC_GetConfig(device, block, &size) != 0) return false;
  span.First = block[18] & 0x0F;
  span.Last = block[18] >> 4;
  if (size > 20) {
    span.First |= (block[20] & 0x0F) << 4;
    span.Last |= block[20] & 0xF0;
  }
  return span.First <= span.Last;
}

int Scan(uint32_t device, bool bVolts) {
  std::vector<uint16_t> counts(kMaxChannels);
  std::vector<double> volts(kMaxChannels);
  uint32_t code = bVolts ? ADC_GetScanV(device, volts.data()) : ADC_GetScan(device, counts.data());
  if (code) return Fail("adc scan", code);
  TChannelSpan span;
  if (!ScannedChannels(device, span)) return Fail("adc scan", 1349);
  std::printf("channel  %s\n", bVolts ? "volts" : "counts");
  for (uint32_t c = span.First; c <= span.Last; ++c) {
    if (bVolts)
      std::printf("%-8u %.6f\n", c, volts[c]);
    else
      std::printf("%-8u %u\n", c, counts[c]);
  }
  return 0;
}

const char* SpanOf(uint8_t code) {
  static const char* const kSpans[] = {"0 to +10 V", "-10 to +10 V", "0 to +5 V", "-5 to +5 V",
                                       "0 to +2 V",  "-2 to +2 V",   "0 to +1 V", "-1 to +1 V"};
  return kSpans[code & 7];
}

int ShowRanges(uint32_t device) {
  uint8_t block[22] = {};
  uint32_t size = sizeof block;
  uint32_t code = ADC_GetConfig(device, block, &size);
  if (code) return Fail("adc range", code);
  std::printf("range byte  code  span          mode bit\n");
  for (uint32_t i = 0; i < 16; ++i)
    std::printf("%-11u %-5u %-13s %u\n", i, block[i] & 7, SpanOf(block[i]), (block[i] >> 3) & 1);
  return 0;
}

// adc range DEVICE [POSITION|all CODE [MODEBIT]]
int Range(uint32_t device, const std::vector<std::string>& words) {
  if (words.size() == 2) return ShowRanges(device);
  uint32_t code = 0, mode = 0, position = 0;
  if (words.size() > 5 || words.size() < 4 || !ParseNumber(words[3], code)) return 2;
  if (words.size() == 5 && !ParseNumber(words[4], mode)) return 2;
  if (code > 0xFF) return 2;
  uint32_t result = 0;
  if (words[2] == "all") {
    std::vector<uint8_t> codes(16, uint8_t(code));
    result = ADC_RangeAll(device, codes.data(), mode);
  } else {
    if (!ParseNumber(words[2], position)) return 2;
    result = ADC_Range1(device, position, uint8_t(code), mode);
  }
  if (result) return Fail("adc range", result);
  return ShowRanges(device);
}

int Calibrate(uint32_t device, const std::vector<std::string>& words, const std::string& save) {
  if (words.size() != 3) return 2;
  uint32_t code = ADC_SetCalAndSave(device, words[2].c_str(), save.empty() ? nullptr : save.c_str());
  if (code) return Fail("adc calibrate", code);
  std::printf("calibration loaded from %s", words[2].c_str());
  if (!save.empty()) std::printf(", saved to %s", save.c_str());
  std::printf("\n");
  return 0;
}

}  // namespace

int CmdAdc(const TArgs& args) {
  // The acquisitions have their own options and files.
  if (!args.Words.empty() && args.Words[0] == "stream") {
    TArgs rest = args;
    rest.Words.erase(rest.Words.begin());
    return CmdAdcStream(rest);
  }
  if (!args.Words.empty() && args.Words[0] == "acquire") return CmdAdcAcquire(args);
  std::vector<std::string> words = args.Words;
  bool bVolts = false;
  std::string save;
  uint32_t device = 0;
  if (!TakeOptions(words, bVolts, save) || words.size() < 2 || !ParseDevice(words[1], device)) return 2;
  if (words[0] == "scan" && words.size() == 2) return Scan(device, bVolts);
  if (words[0] == "range") return Range(device, words);
  if (words[0] == "calibrate") return Calibrate(device, words, save);
  return 2;
}

}  // namespace travix::cli
