// travix ctr read|mode|load|freq: the 8254 counters.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli.h"
#include "travix/travix.h"

namespace travix::cli {

namespace {

using TWords = std::vector<std::string>;

// BLOCK COUNTER at words[2] and words[3]; further numbers after them.
bool ParseNumbers(const TWords& words, size_t first, std::vector<uint32_t>& numbers) {
  for (size_t i = first; i < words.size(); ++i) {
    uint32_t number = 0;
    if (!ParseNumber(words[i], number)) {
      std::fprintf(stderr, "travix: \"%s\" is no number\n", words[i].c_str());
      return false;
    }
    numbers.push_back(number);
  }
  return true;
}

int ReadAll(uint32_t device) {
  uint32_t blocks = 0;
  uint32_t code = QueryDeviceInfo(device, nullptr, nullptr, nullptr, nullptr, &blocks);
  if (code) return Fail("ctr read", code);
  std::vector<uint16_t> counts(3 * blocks);
  code = CTR_8254ReadAll(device, counts.data());
  if (code) return Fail("ctr read", code);
  for (uint32_t flat = 0; flat < counts.size(); ++flat)
    std::printf("counter %2u (block %u, counter %u): %u\n", flat, flat / 3, flat % 3, counts[flat]);
  return 0;
}

int ReadOne(uint32_t device, uint32_t block, uint32_t counter) {
  uint16_t count = 0;
  uint8_t status = 0;
  uint32_t code = CTR_8254ReadStatus(device, block, counter, &count, &status);
  if (code) return Fail("ctr read", code);
  std::printf("count %u, status 0x%02X: mode %u, output %s%s\n", count, status, (status >> 1) & 7,
              status & 0x80 ? "high" : "low", status & 0x40 ? ", count not taken yet" : "");
  return 0;
}

int Read(uint32_t device, const std::vector<uint32_t>& numbers) {
  if (numbers.empty()) return ReadAll(device);
  if (numbers.size() != 2) return 2;
  return ReadOne(device, numbers[0], numbers[1]);
}

int Mode(uint32_t device, const std::vector<uint32_t>& numbers) {
  if (numbers.size() != 3) return 2;
  uint32_t code = CTR_8254Mode(device, numbers[0], numbers[1], numbers[2]);
  if (code) return Fail("ctr mode", code);
  std::printf("block %u, counter %u: mode %u\n", numbers[0], numbers[1], numbers[2]);
  return 0;
}

// COUNT alone keeps the counter's mode; COUNT MODE sets both in one request.
int Load(uint32_t device, const std::vector<uint32_t>& numbers) {
  if (numbers.size() != 3 && numbers.size() != 4) return 2;
  if (numbers[2] > 0xFFFF) {
    std::fprintf(stderr, "travix: a count is 0 to 65535 (0 stands for 65536)\n");
    return 2;
  }
  uint16_t count = static_cast<uint16_t>(numbers[2]);
  bool bMode = numbers.size() == 4;
  uint32_t code = bMode ? CTR_8254ModeLoad(device, numbers[0], numbers[1], numbers[3], count)
                        : CTR_8254Load(device, numbers[0], numbers[1], count);
  if (code) return Fail("ctr load", code);
  std::printf("block %u, counter %u: count %u\n", numbers[0], numbers[1], count);
  return 0;
}

int Freq(uint32_t device, const TWords& words) {
  if (words.size() < 3 || words.size() > 4) return 2;
  char* end = nullptr;
  double hz = std::strtod(words[2].c_str(), &end);
  uint32_t block = 0;
  if (*end || (words.size() == 4 && !ParseNumber(words[3], block))) return 2;
  uint32_t code = CTR_StartOutputFreq(device, block, &hz);
  if (code) return Fail("ctr freq", code);
  std::printf("%.9g Hz on counter 2 of block %u\n", hz, block);
  return 0;
}

}  // namespace

int CmdCounter(const TArgs& args) {
  const TWords& words = args.Words;
  uint32_t device = 0;
  if (words.size() < 2 || !ParseDevice(words[1], device)) return 2;
  if (words[0] == "freq") return Freq(device, words);
  std::vector<uint32_t> numbers;
  if (!ParseNumbers(words, 2, numbers)) return 2;
  if (words[0] == "read") return Read(device, numbers);
  if (words[0] == "mode") return Mode(device, numbers);
  if (words[0] == "load") return Load(device, numbers);
  return 2;
}

}  // namespace travix::cli
