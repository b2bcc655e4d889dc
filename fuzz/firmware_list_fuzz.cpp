// The firmware list and Intel HEX parsing on arbitrary text. The input is the list text, a zero
// byte, then the text of the file every list line names.
#include <cstddef>
#include <cstdint>
#include <string>

#include "families/auxiliary/firmware/firmware_list.h"
#include "families/auxiliary/firmware/text_utils.h"

using namespace travix::firmware;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\0');
  std::string listText = input.substr(0, split);
  std::string fileText = split == std::string::npos ? input : input.substr(split + 1);

  // Every chunk comes from a record that checked: at most 255 bytes, within 16-bit addresses.
  for (const THexChunk& chunk : ParseIntelHex(SplitLines(fileText)))
    if (chunk.Data.size() > 255) __builtin_trap();

  TFileReader reader = [&](const std::string&, std::string& text) {
    text = fileText;
    return true;
  };
  TFirmwareList list = BuildFirmwareList(listText, reader);
  for (const TPIDFirmData& entry : list) {
    if (entry.PID > 0x7FFF || entry.FirmContent.empty()) __builtin_trap();
    if (FindFirmware(list, entry.PID | 0x8000) == nullptr) __builtin_trap();
  }
  uint16_t pid = 0;
  ProductIdOfPath(listText, pid);
  return 0;
}
