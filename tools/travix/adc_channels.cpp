// --channels FIRST-LAST on the acquisitions: the scan's channels, set on the device before it starts.
#include <cstdio>
#include <string>

#include "cli.h"
#include "travix/travix.h"

namespace travix::cli {

namespace {

// A lone number stands for both ends: "5" gives 5 to 5, "0-3" gives 0 to 3. The split is at the
// first dash, so "1-2-3" leaves "2-3" for the second number, which ParseNumber refuses.
bool ParseChannelSpan(const std::string& text, uint32_t& first, uint32_t& last) {
  size_t dash = text.find('-');
  if (dash == std::string::npos) return ParseNumber(text, first) && (last = first, true);
  return ParseNumber(text.substr(0, dash), first) && ParseNumber(text.substr(dash + 1), last);
}

}  // namespace

CLI::Option* AddChannels(CLI::App* command, std::string& span) {
  return command
      ->add_option("--channels", span, "the scan's channels, FIRST-LAST (default: as the device holds them)")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            uint32_t first = 0, last = 0;
            // An empty string tells CLI11 that the text is accepted; any other string is the error
            // shown to the user.
            return ParseChannelSpan(text, first, last) && first <= 255 && last <= 255 ? "" : "FIRST-LAST, not \"" + text + "\"";
          },
          "", "FIRST-LAST"));
}

// Returns 0 to let the command go on, or the exit code from Fail. Without a span the device is not
// touched.
int ApplyChannels(uint32_t device, const std::string& span) {
  uint32_t first = 0, last = 0;
  if (span.empty() || !ParseChannelSpan(span, first, last)) return 0;
  uint32_t code = ADC_SetScanLimits(device, first, last);
  return code ? Fail("ADC_SetScanLimits", code) : 0;
}

}  // namespace travix::cli
