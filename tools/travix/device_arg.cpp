// Device and number arguments of the commands.
#include <cstdio>
#include <cstdlib>

#include "cli.h"
#include "travix/travix.h"

namespace travix::cli {

bool ParseDevice(const std::string& text, uint32_t& index) {
  if (text == "first") return index = TRAVIX_DEVICE_INDEX_FIRST, true;
  if (text == "only") return index = TRAVIX_DEVICE_INDEX_ONLY, true;
  if (!ParseNumber(text, index)) {
    std::fprintf(stderr, "travix: DEVICE is a slot number, \"first\" or \"only\", not \"%s\"\n", text.c_str());
    return false;
  }
  return true;
}

// Base 0 lets the prefix choose: "16" and "0x10" are both 16, while "010" is octal and gives 8.
// value is left alone on failure.
bool ParseNumber(const std::string& text, uint32_t& value) {
  char* end = nullptr;
  unsigned long long number = std::strtoull(text.c_str(), &end, 0);
  // The end pointer must have reached the terminator, so "12x" is refused rather than read as 12.
  if (text.empty() || *end || number > 0xFFFFFFFFull) return false;
  value = uint32_t(number);
  return true;
}

// Returns the exit status 1, so a command can report and leave in one statement.
int Fail(const char* what, uint32_t code) {
  std::fprintf(stderr, "travix: %s: %s\n", what, ResultText(code).c_str());
  return 1;
}

}  // namespace travix::cli
