// Text and hexadecimal helpers of the firmware loader, on 8-bit strings. Positions count
// from 1; 0 means "not found".
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace travix::firmware {

// Raised by HexDigitValue (and so by HexToInt and HexToBytes) for a character that is no
// hexadecimal digit; the message names the character.
class THexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Position of the first `c` at or after `start`, 0 when there is none.
size_t PosFrom(char c, const std::string& text, size_t start);
// The parts before and after the first `c`; without it, the whole text and "".
std::pair<std::string, std::string> SplitAt(const std::string& text, char c);
// Every character is 0-9, A-F or a-f (true for "").
bool IsHexString(const std::string& text);
// 0..15; THexError "Invalid hex character \"c\"" for anything else.
uint8_t HexDigitValue(char c);
// Each digit shifts the value 4 bits left; no overflow check.
uint32_t HexToInt(const std::string& text);
// (length + 1) / 2 bytes, two digits each; a lone last digit is the high half of its byte.
std::vector<uint8_t> HexToBytes(const std::string& text);
// The whole file, opened for reading and shared with other readers and writers. False when
// it cannot be opened or read.
bool ReadFileToString(const std::string& path, std::string& text);
// Lines ended by CR, LF or CR LF; a CR is appended first, so a last line without an end counts;
// empty lines are kept.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace travix::firmware
