// travix doctor: why a real device is or is not usable on this machine.
#pragma once

#include <cstdio>

namespace travix::cli {

struct TDoctorOptions {
  std::FILE* Out = stdout;
};

// 0 when nothing needs fixing, 1 otherwise (what to do is printed).
int RunDoctor(const TDoctorOptions& options);

}  // namespace travix::cli
