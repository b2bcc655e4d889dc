// Bytes as hexadecimal text, both ways, for the commands that read and write device memory; and
// the checked close of the files the tool writes.
#include <cstdio>

#include "cli.h"

namespace travix::cli {

bool ParseHexBytes(const std::string& text, std::vector<uint8_t>& bytes) {
  std::string digits;
  for (char c : text)
    if (c != ' ' && c != ':' && c != ',') digits += c;
  if (digits.empty() || digits.size() % 2) return false;
  for (size_t i = 0; i < digits.size(); i += 2) {
    uint32_t value = 0;
    if (!ParseNumber("0x" + digits.substr(i, 2), value)) return false;
    bytes.push_back(uint8_t(value));
  }
  return true;
}

CLI::Validator HexBytesCheck() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        std::vector<uint8_t> bytes;
        return ParseHexBytes(text, bytes) ? "" : "hexadecimal bytes such as 0A1B or \"0a 1b\", not \"" + text + "\"";
      },
      "", "HEXBYTES");
}

bool CloseFile(FILE* file) {
  bool bWritten = std::ferror(file) == 0;
  return std::fclose(file) == 0 && bWritten;
}

void HexDump(uint32_t address, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); i += 16) {
    std::printf("%02zX:", address + i);
    for (size_t j = i; j < i + 16 && j < bytes.size(); ++j) std::printf(" %02X", bytes[j]);
    std::printf("\n");
  }
}

}  // namespace travix::cli
