// The DAC calibration text parser on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "families/dac/cal_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint16_t> table(travix::DAC_CAL_WORDS);
  uint32_t code = travix::ParseDacCalText(size ? data : nullptr, size, table.data());
  if (code != 0 && code != 13 && code != 38) __builtin_trap();
  return 0;
}
