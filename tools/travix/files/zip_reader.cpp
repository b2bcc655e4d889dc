// Reads the stored members of a zip (a sigrok session file) through its central directory.
#include "zip.h"

#include <fstream>
#include <iterator>

namespace travix::cli {

namespace {

uint32_t Le(const std::string& bytes, size_t at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | uint8_t(bytes[at + size_t(i)]);
  return value;
}

}  // namespace

bool ReadZipMembers(const std::string& path, std::map<std::string, std::string>& members) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 22) return false;
  size_t end = bytes.size() - 22;  // the end record, found back from the end (it may carry a comment)
  while (end > 0 && Le(bytes, end, 4) != 0x06054B50) --end;
  if (Le(bytes, end, 4) != 0x06054B50) return false;
  size_t at = Le(bytes, end + 16, 4), count = Le(bytes, end + 10, 2);
  for (size_t i = 0; i < count; ++i) {
    if (at + 46 > bytes.size() || Le(bytes, at, 4) != 0x02014B50) return false;
    uint32_t method = Le(bytes, at + 10, 2), size = Le(bytes, at + 20, 4), local = Le(bytes, at + 42, 4);
    size_t nameLength = Le(bytes, at + 28, 2), skip = nameLength + Le(bytes, at + 30, 2) + Le(bytes, at + 32, 2);
    if (at + 46 + nameLength > bytes.size() || local + 30 > bytes.size()) return false;
    std::string name = bytes.substr(at + 46, nameLength);
    size_t data = local + 30 + Le(bytes, local + 26, 2) + Le(bytes, local + 28, 2);
    if (method == 0 && data + size <= bytes.size()) members[name] = bytes.substr(data, size);
    at += 46 + skip;
  }
  return true;
}

}  // namespace travix::cli
