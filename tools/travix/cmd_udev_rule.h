// travix udev-rule: the udev rules that let users reach the configured devices, and
// optionally load firmware into a device that appears without it.
#pragma once

#include <cstdio>
#include <string>

namespace travix::cli {

struct TUdevRuleOptions {
  std::string Group;         // also give this group access ("" : the logged-in user only)
  std::string FirmwareList;  // a firmware list file: load devices waiting for firmware ("" : no)
  std::string TravixPath;    // the program the firmware rule runs ("" : this one)
  std::FILE* Out = stdout;
};

// 0 with the rules printed; 1 when no vendor IDs are set (printed why) or the firmware list
// cannot be read.
int RunUdevRule(const TUdevRuleOptions& options);

}  // namespace travix::cli
