// Reading a firmware file; kept apart from the text helpers, which touch no file and so can be
// fuzzed on their own.
#include "families/auxiliary/firmware/text_utils.h"
#include "os/win32.h"

namespace travix::firmware {

bool ReadFileToString(const std::string& path, std::string& text) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  text.clear();
  char chunk[65536];
  DWORD read = 0;
  bool ok = true;
  while ((ok = ReadFile(file, chunk, sizeof chunk, &read, nullptr) != FALSE) && read > 0) text.append(chunk, read);
  CloseHandle(file);
  return ok;
}

}  // namespace travix::firmware
