// travix info DEVICE: what a device is and what it can do.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "core/device_data.h"
#include "travix/travix.h"

namespace travix::cli {

namespace {

struct TCount {
  const char* Name;  // the text's label
  const char* Key;   // the JSON key
  uint32_t Value;
};

std::vector<TCount> Counts(const TDeviceData& d) {
  return {
      {"digital I/O bytes", "dio_bytes", d.DIOBytes},    {"direction bits", "direction_bits", d.DIOConfigBits},
      {"tristate bits", "tristate_bits", d.Tristates},   {"counter blocks", "counter_blocks", d.Counters},
      {"ADC channels", "adc_channels", d.ADCMUXChannels}, {"ADC config bytes", "adc_config_bytes", d.ConfigBytes},
      {"immediate ADCs", "immediate_adcs", d.ImmADCs},   {"immediate DACs", "immediate_dacs", d.ImmDACs},
      {"flash sectors", "flash_sectors", uint32_t(d.FlashSectors)},
  };
}

std::vector<std::string> Features(const TDeviceData& d) {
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
  std::vector<std::string> names;
  for (const auto& feature : features)
    if (feature.bHas) names.push_back(feature.Name);
  return names;
}

struct TInfo {
  uint32_t Slot = 0, PID = 0;
  std::string Name;
  uint32_t SerialCode = 0;
  uint64_t Serial = 0;
};

void PrintText(const TInfo& info, const TDeviceData& d) {
  std::printf("%-18s %u\n", "slot", info.Slot);
  std::printf("%-18s 0x%04X\n", "product ID", info.PID);
  std::printf("%-18s %s\n", "name", info.Name.empty() ? "-" : info.Name.c_str());
  if (info.SerialCode == 0)
    std::printf("%-18s %016llX\n", "serial number", static_cast<unsigned long long>(info.Serial));
  else
    std::printf("%-18s %s\n", "serial number", info.SerialCode == 50 ? "none" : ResultText(info.SerialCode).c_str());
  for (const TCount& row : Counts(d))
    if (row.Value) std::printf("%-18s %u\n", row.Name, row.Value);
  if (d.RootClock > 0) std::printf("%-18s %.0f Hz\n", "counter clock", d.RootClock.Get());
  std::string list;
  for (const std::string& feature : Features(d)) list += (list.empty() ? "" : ", ") + feature;
  std::printf("%-18s %s\n", "features", list.empty() ? "-" : list.c_str());
}

// {"slot", "product_id", "name", "serial" (16 hex digits or null), "counts": {...},
//  "counter_clock_hz", "features": [...]}
void PrintJson(const TInfo& info, const TDeviceData& d) {
  char serial[20];
  std::snprintf(serial, sizeof serial, "%016llX", static_cast<unsigned long long>(info.Serial));
  nlohmann::json counts = nlohmann::json::object();
  for (const TCount& row : Counts(d)) counts[row.Key] = row.Value;
  nlohmann::json doc = {{"slot", info.Slot},     {"product_id", info.PID},
                        {"name", info.Name},     {"serial", info.SerialCode ? nlohmann::json() : nlohmann::json(serial)},
                        {"counts", counts},      {"counter_clock_hz", d.RootClock.Get()},
                        {"features", Features(d)}};
  std::printf("%s\n", doc.dump(2).c_str());
}

int Info(uint32_t index, bool bJson) {
  TInfo info;
  info.Slot = ResolveDeviceIndex(index);
  if (info.Slot == 0xFFFFFFFF) return Fail("ResolveDeviceIndex", TRAVIX_GetLastError());
  uint32_t nameSize = 0;
  uint32_t code = QueryDeviceInfo(info.Slot, &info.PID, &nameSize, nullptr, nullptr, nullptr);
  if (code) return Fail("QueryDeviceInfo", code);
  std::string name(nameSize + 1, '\0');
  nameSize = uint32_t(name.size());
  if ((code = QueryDeviceInfo(info.Slot, nullptr, &nameSize, name.data(), nullptr, nullptr)))
    return Fail("QueryDeviceInfo", code);
  info.Name = name.substr(0, nameSize < name.size() ? nameSize : name.size());
  info.Name.resize(std::strlen(info.Name.c_str()));
  info.SerialCode = GetDeviceSerialNumber(info.Slot, &info.Serial);
  bJson ? PrintJson(info, DeviceTable[info.Slot]) : PrintText(info, DeviceTable[info.Slot]);
  return 0;
}

}  // namespace

void AddInfoCommands(CLI::App& app, TContext& ctx) {
  CLI::App* info = app.add_subcommand("info", "product, name, serial number, capabilities");
  struct TOptions {
    uint32_t Device = 0;
    bool bJson = false;
  };
  auto o = std::make_shared<TOptions>();
  AddDevice(info, o->Device)->required();
  AddJson(info, o->bJson);
  OnRun(info, ctx, [o] { return Info(o->Device, o->bJson); });
}

}  // namespace travix::cli
