// travix eeprom read|write: the device's 256-byte user EEPROM area.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "travix/travix.h"

namespace travix::cli {

namespace {

constexpr uint32_t kUserAreaSize = 256;

int Read(uint32_t device, const std::vector<std::string>& words) {
  uint32_t address = 0, count = kUserAreaSize;
  if (words.size() > 2 && !ParseNumber(words[2], address)) return 2;
  if (words.size() > 3 && !ParseNumber(words[3], count)) return 2;
  if (words.size() == 3 && address < kUserAreaSize) count = kUserAreaSize - address;
  std::vector<uint8_t> bytes(count);
  uint32_t code = CustomEEPROMRead(device, address, &count, bytes.data());
  if (code) return Fail("eeprom read", code);
  bytes.resize(count);
  HexDump(address, bytes);
  return 0;
}

int Write(uint32_t device, const std::vector<std::string>& words) {
  uint32_t address = 0;
  std::vector<uint8_t> bytes;
  if (words.size() != 4 || !ParseNumber(words[2], address) || !ParseHexBytes(words[3], bytes)) return 2;
  uint32_t code = CustomEEPROMWrite(device, address, uint32_t(bytes.size()), bytes.data());
  if (code) return Fail("eeprom write", code);
  std::printf("wrote %zu bytes at 0x%02X\n", bytes.size(), address);
  return 0;
}

}  // namespace

int CmdEeprom(const TArgs& args) {
  const std::vector<std::string>& words = args.Words;
  uint32_t device = 0;
  if (words.size() < 2 || !ParseDevice(words[1], device)) return 2;
  if (words[0] == "read") return Read(device, words);
  if (words[0] == "write") return Write(device, words);
  return 2;
}

}  // namespace travix::cli
