/*
 * Takes list and HEX file text apart: into lines, into the parts around a separator, and from
 * digits into numbers and bytes. HexToInt and HexToBytes both go through HexDigitValue, so a bad
 * digit throws; a caller that wants no exception tests with IsHexString first. No state is kept
 * between calls.
 */
#include "families/auxiliary/firmware/text_utils.h"

namespace travix::firmware {

size_t PosFrom(char c, const std::string& text, size_t start) {
  // A start of 0 counts as 1. With "abcb", 'b' and start 3, the search begins at index 2, finds
  // index 3 and returns 4.
  if (start == 0) start = 1;
  if (start > text.size()) return 0;
  size_t at = text.find(c, start - 1);
  return at == std::string::npos ? 0 : at + 1;
}

std::pair<std::string, std::string> SplitAt(const std::string& text, char c) {
  size_t at = text.find(c);
  if (at == std::string::npos) return {text, std::string()};
  return {text.substr(0, at), text.substr(at + 1)};
}

bool IsHexString(const std::string& text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

uint8_t HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return uint8_t(c - '0');
  if (c >= 'A' && c <= 'F') return uint8_t(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return uint8_t(c - 'a' + 10);
  throw THexError("Invalid hex character \"" + std::string(1, c) + "\"");
}

uint32_t HexToInt(const std::string& text) {
  uint32_t value = 0;
  // Past eight digits the leading ones are shifted out: "123456789" gives 0x23456789.
  for (char c : text) value = value << 4 | HexDigitValue(c);
  return value;
}

std::vector<uint8_t> HexToBytes(const std::string& text) {
  std::vector<uint8_t> bytes((text.size() + 1) / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint8_t low = 2 * i + 1 < text.size() ? HexDigitValue(text[2 * i + 1]) : 0;
    bytes[i] = uint8_t(HexDigitValue(text[2 * i]) << 4 | low);
  }
  return bytes;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  // The added CR flushes the last line, so text that already ends in a line end yields one more,
  // empty line: "A\n" gives "A" and "".
  const std::string ended = text + '\r';
  for (size_t i = 0; i < ended.size(); ++i) {
    char c = ended[i];
    if (c != '\r' && c != '\n') {
      line += c;
      continue;
    }
    lines.push_back(std::move(line));
    line.clear();
    if (c == '\r' && i + 1 < ended.size() && ended[i + 1] == '\n') ++i;
  }
  return lines;
}

}  // namespace travix::firmware
