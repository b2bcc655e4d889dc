// travix info DEVICE: what a device is and what it can do.
#include <cstdio>
#include <string>

#include "cli.h"
#include "core/device_data.h"
#include "travix/travix.h"

namespace travix::cli {

namespace {

void PrintCapabilities(const TDeviceData& d) {
  struct {
    const char* Name;
    uint32_t Value;
  } counts[] = {
      {"digital I/O bytes", d.DIOBytes},       {"direction bits", d.DIOConfigBits},
      {"tristate bits", d.Tristates},          {"counter blocks", d.Counters},
      {"ADC channels", d.ADCMUXChannels},      {"ADC config bytes", d.ConfigBytes},
      {"immediate ADCs", d.ImmADCs},           {"immediate DACs", d.ImmDACs},
      {"flash sectors", uint32_t(d.FlashSectors)},
  };
  for (const auto& row : counts)
    if (row.Value) std::printf("%-18s %u\n", row.Name, row.Value);
  if (d.RootClock > 0) std::printf("%-18s %.0f Hz\n", "counter clock", d.RootClock);
  struct {
    const char* Name;
    bool bHas;
  } features[] = {
      {"ADC block", d.bADCBulk},       {"digital stream", d.bDIOStream}, {"SPI", d.bDIOSPI},
      {"DAC stream", d.bDACStream},    {"DAC via digital stream", d.bDACDIOStream},
      {"DAC board range", d.bDACBoardRange}, {"DAC calibration", d.bDACChannelCal},
      {"gate selection", d.bGateSelectable}, {"debounce", d.bDIODebounce},
      {"custom clocks", d.bSetCustomClocks}, {"FIFO clearing", d.bClearFIFO},
  };
  std::string list;
  for (const auto& feature : features)
    if (feature.bHas) list += (list.empty() ? "" : ", ") + std::string(feature.Name);
  std::printf("%-18s %s\n", "features", list.empty() ? "-" : list.c_str());
}

}  // namespace

int CmdInfo(const TArgs& args) {
  uint32_t index = 0;
  if (args.Words.size() != 1 || !ParseDevice(args.Words[0], index)) return 2;
  uint32_t slot = ResolveDeviceIndex(index);
  if (slot == 0xFFFFFFFF) return Fail("device", TRAVIX_GetLastError());
  uint32_t pid = 0, nameSize = 0;
  uint32_t code = QueryDeviceInfo(slot, &pid, &nameSize, nullptr, nullptr, nullptr);
  if (code) return Fail("device", code);
  std::string name(nameSize + 1, '\0');
  nameSize = uint32_t(name.size());
  if ((code = QueryDeviceInfo(slot, nullptr, &nameSize, name.data(), nullptr, nullptr))) return Fail("name", code);
  uint64_t serial = 0;
  code = GetDeviceSerialNumber(slot, &serial);
  std::printf("%-18s %u\n", "slot", slot);
  std::printf("%-18s 0x%04X\n", "product ID", pid);
  std::printf("%-18s %s\n", "name", nameSize ? name.c_str() : "-");
  if (code == 0)
    std::printf("%-18s %016llX\n", "serial number", static_cast<unsigned long long>(serial));
  else
    std::printf("%-18s %s\n", "serial number", code == 50 ? "none" : ResultText(code).c_str());
  PrintCapabilities(DeviceTable[slot]);
  return 0;
}

}  // namespace travix::cli
