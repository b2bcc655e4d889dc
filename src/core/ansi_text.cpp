/*
 * Turns UTF-16 units into exactly count bytes, through the system code page on Windows and unit by
 * unit elsewhere, and adds no terminator.
 */
#include "core/ansi_text.h"

#include <cstring>
#include <vector>

#include "os/win32.h"

namespace travix {

void WideToAnsi(const uint16_t* units, size_t count, char* out) {
  if (count == 0) return;
#if defined(_WIN32)
  std::vector<wchar_t> wide(units, units + count);
  std::vector<char> bytes(count * 2 + 1);
  int made = WideCharToMultiByte(CP_ACP, 0, wide.data(), int(count), bytes.data(), int(bytes.size()), nullptr,
                                 nullptr);
  if (made < 0) made = 0;
  // Zeros first, so a conversion shorter than count leaves no stale bytes in out.
  std::memset(out, 0, count);
  std::memcpy(out, bytes.data(), size_t(made) < count ? size_t(made) : count);
#else
  for (size_t i = 0; i < count; ++i) out[i] = units[i] < 0x100 ? char(units[i]) : '?';
#endif
}

}  // namespace travix
