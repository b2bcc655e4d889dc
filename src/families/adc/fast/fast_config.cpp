#include "families/adc/fast/fast_config.h"

#include "families/adc/adc_block.h"

namespace travix {

namespace {

using adc::kCalModeByte, adc::kLimitsByte, adc::kLimitsExtByte, adc::kOversampleByte, adc::kTriggerByte;

// Bit 4 of the trigger byte is the application's; bit 0 lets the counter output start
// conversions and bit 2 is set as in every scan.
uint8_t FastTrigger(uint8_t saved) { return uint8_t((saved & 0x10) | 0x05); }

}  // namespace

void SetFastChannelCount(std::vector<uint8_t>& config, uint32_t n) {
  uint32_t last = n - 1;
  config[kLimitsByte] = uint8_t((last & 0x0F) << 4);
  if (config.size() > kLimitsExtByte) config[kLimitsExtByte] = uint8_t(last & 0xF0);
}

void MakeFastITConfig(const std::vector<uint8_t>& saved, uint32_t n, std::vector<uint8_t>& config) {
  config = saved;
  config[kCalModeByte] = 0;
  config[kTriggerByte] = FastTrigger(saved[kTriggerByte]);
  SetFastChannelCount(config, n);
  if (config[kOversampleByte] < 3) config[kOversampleByte] = 3;
}

void MakeZrtFastConfig(const std::vector<uint8_t>& saved, std::vector<uint8_t>& config) {
  config = saved;
  config[kCalModeByte] = 0;
  config[kTriggerByte] = FastTrigger(saved[kTriggerByte]);
  if (config[kOversampleByte] == 0) config[kOversampleByte] = 1;
}

}  // namespace travix
