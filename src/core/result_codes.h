// One table of the result codes the library gives a meaning of its own: the CLI's messages and
// the tests read it, travix.h documents the same rows.
#pragma once

#include <cstdint>
#include <string>

namespace travix {

struct TResultCode {
  uint32_t Code;
  const char* Name;     // the Windows name
  const char* Meaning;  // what it means in this library
};

// The row of a code, or null for a code the library passes on from the system.
const TResultCode* FindResultCode(uint32_t code);

// "NAME (code): meaning" for a code of the table, "system error N: ..." for any other: the one
// text the CLI, the Python package and TRAVIX_GetErrorText give.
std::string FormatResultCode(uint32_t code);

}  // namespace travix
