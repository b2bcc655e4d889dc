// One table of the result codes the library gives a meaning of its own: the CLI's messages and
// the tests read it, travix.h documents the same rows.
#pragma once

#include <cstdint>

namespace travix {

struct TResultCode {
  uint32_t Code;
  const char* Name;     // the Windows name
  const char* Meaning;  // what it means in this library
};

// The row of a code, or null for a code the library passes on from the system.
const TResultCode* FindResultCode(uint32_t code);

}  // namespace travix
