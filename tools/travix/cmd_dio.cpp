// travix dio read|write|config: the digital ports.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "core/device_data.h"
#include "travix/travix.h"

namespace travix::cli {

namespace {

std::string HexBytes(const std::vector<uint8_t>& bytes) {
  std::string text;
  char piece[4];
  for (uint8_t byte : bytes) {
    std::snprintf(piece, sizeof piece, "%02X", byte);
    text += (text.empty() ? "" : " ") + std::string(piece);
  }
  return text.empty() ? "-" : text;
}

// The slot a DEVICE names, its digital I/O known (the capabilities are read by the first call).
bool DioSlot(const std::string& word, uint32_t& slot) {
  if (!ParseDevice(word, slot)) return false;
  slot = ResolveDeviceIndex(slot);
  if (slot == 0xFFFFFFFF) return Fail("device", TRAVIX_GetLastError()), false;
  uint32_t ports = 0;
  uint32_t code = QueryDeviceInfo(slot, nullptr, nullptr, nullptr, &ports, nullptr);
  if (code) return Fail("device", code), false;
  return true;
}

std::vector<uint8_t> MaskBytes(uint32_t mask, uint32_t bits) {
  std::vector<uint8_t> bytes((bits + 7) / 8, 0);
  for (size_t i = 0; i < bytes.size() && i < 4; ++i) bytes[i] = uint8_t(mask >> (8 * i));
  return bytes;
}

int Read(uint32_t slot) {
  std::vector<uint8_t> ports(DeviceTable[slot].DIOBytes);
  uint32_t code = DIO_ReadAll(slot, ports.data());
  if (code) return Fail("dio read", code);
  for (size_t p = 0; p < ports.size(); ++p) {
    std::printf("port %-2zu 0x%02X  ", p, ports[p]);
    for (int bit = 7; bit >= 0; --bit) std::putchar(ports[p] >> bit & 1 ? '1' : '0');
    std::printf("\n");
  }
  return 0;
}

// dio write DEVICE port N VALUE | line N 0|1
int Write(uint32_t slot, const std::vector<std::string>& words) {
  uint32_t number = 0, value = 0;
  if (words.size() != 5 || !ParseNumber(words[3], number) || !ParseNumber(words[4], value) || value > 0xFF)
    return 2;
  uint32_t code = 0;
  if (words[2] == "port")
    code = DIO_Write8(slot, number, uint8_t(value));
  else if (words[2] == "line")
    code = DIO_Write1(slot, number, uint8_t(value));
  else
    return 2;
  if (code) return Fail("dio write", code);
  std::printf("outputs %s\n", HexBytes(DeviceTable[slot].LastDIOData).c_str());
  return 0;
}

void PrintConfiguration(uint32_t slot) {
  const TDeviceData& d = DeviceTable[slot];
  std::printf("%-16s %u\n%-16s %u\n%-16s %u\n", "ports", d.DIOBytes, "direction bits", d.DIOConfigBits,
              "tristate bits", d.Tristates);
  std::vector<uint8_t> direction((d.DIOConfigBits + 7) / 8), tristate((d.Tristates + 7) / 8);
  uint32_t code = d.Tristates ? DIO_ConfigurationQuery(slot, direction.data(), tristate.data()) : ERROR_BAD_TOKEN_TYPE;
  std::string unreadable = code ? "(" + ResultText(code) + ")" : "";
  std::printf("%-16s %s\n", "direction mask", code ? unreadable.c_str() : HexBytes(direction).c_str());
  std::printf("%-16s %s\n", "tristate mask", code ? unreadable.c_str() : HexBytes(tristate).c_str());
}

// dio config DEVICE [DIRECTION [TRISTATE]]: masks as numbers, control bit k as bit k. The lines'
// present levels become the output data, so lines turned to outputs keep their level.
int Configure(uint32_t slot, const std::vector<std::string>& words) {
  const TDeviceData& d = DeviceTable[slot];
  uint32_t directionMask = 0, tristateMask = 0;
  if (!ParseNumber(words[2], directionMask) || (words.size() == 4 && !ParseNumber(words[3], tristateMask)))
    return 2;
  std::vector<uint8_t> data(d.DIOBytes);
  uint32_t code = DIO_ReadAll(slot, data.data());
  if (code) return Fail("dio config", code);
  std::vector<uint8_t> direction = MaskBytes(directionMask, d.DIOConfigBits);
  std::vector<uint8_t> tristate = MaskBytes(tristateMask, d.Tristates);
  code = words.size() == 4 ? DIO_ConfigureEx(slot, direction.data(), data.data(), tristate.data())
                           : DIO_Configure(slot, 0, direction.data(), data.data());
  if (code) return Fail("dio config", code);
  PrintConfiguration(slot);
  return 0;
}

}  // namespace

int CmdDio(const TArgs& args) {
  const std::vector<std::string>& words = args.Words;
  uint32_t slot = 0;
  if (words.size() < 2) return 2;
  if (words[0] != "read" && words[0] != "write" && words[0] != "config") return 2;
  if (!DioSlot(words[1], slot)) return 1;
  if (words[0] == "read" && words.size() == 2) return Read(slot);
  if (words[0] == "write") return Write(slot, words);
  if (words[0] == "config" && words.size() == 2) return PrintConfiguration(slot), 0;
  if (words[0] == "config" && words.size() <= 4) return Configure(slot, words);
  return 2;
}

}  // namespace travix::cli
