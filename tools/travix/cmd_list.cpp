// travix list: the device table, one line a slot that holds a device or a removed one.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "travix/travix.h"

namespace travix::cli {

namespace {

// Never fails: "?" stands for a name that could not be read and "-" for an empty one, so one bad
// query does not cost the whole row.
std::string DeviceName(uint32_t slot) {
  char name[128] = {};
  uint32_t size = sizeof(name);
  if (QueryDeviceInfo(slot, nullptr, &size, name, nullptr, nullptr)) return "?";
  // The size is capped at the buffer's length, so the copy stays inside name whatever the call
  // reports.
  return size ? std::string(name, size < sizeof(name) ? size : sizeof(name)) : "-";
}

std::string SerialNumber(uint32_t slot) {
  uint64_t serial = 0;
  uint32_t code = GetDeviceSerialNumber(slot, &serial);
  // A device without a serial number is a normal case and is kept apart from a failed read, which
  // gives "?".
  if (code == kCodeNotSupported) return "none";
  if (code) return "?";
  char text[20];
  std::snprintf(text, sizeof(text), "%016llX", static_cast<unsigned long long>(serial));
  return text;
}

// When Code is nonzero only Slot and Code are filled in, so both printers test Code before they
// use the other fields.
struct TSlotRow {
  uint32_t Slot = 0;
  uint32_t Code = 0;  // PrepareDevice's result: nonzero for a slot whose device left
  uint32_t PID = 0;
  std::string Name, Serial, Driver, Kind;
};

// A slot that holds a device or a removed one; false for an empty slot (2).
bool ReadSlot(uint32_t slot, TSlotRow& row) {
  row.Slot = slot;
  TTravixCapabilities caps;
  // This one query sorts the slots three ways: the no-device code drops the slot, another error
  // keeps a row with just its code, and 0 goes on to fill in the rest.
  row.Code = QueryCaps(slot, caps);
  if (row.Code == kCodeNoDevice) return false;
  if (row.Code) return true;
  row.PID = caps.ProductId;
  row.Name = DeviceName(slot);
  row.Serial = SerialNumber(slot);
  row.Driver = caps.DriverPath == TRAVIX_DRIVER_PATH_CYUSB ? "CyUSB" : "WinUSB";
  // PrintJson compares this text with "simulated" to make its boolean, so the two spellings must
  // change together.
  row.Kind = caps.Simulated ? "simulated" : "hardware";
  return true;
}

std::vector<TSlotRow> ReadSlots() {
  std::vector<TSlotRow> rows;
  for (uint32_t slot = 0; slot < TRAVIX_DEVICE_SLOT_COUNT; ++slot) {
    // A new row for each slot, so that nothing from the slot before shows through when the query
    // fails.
    TSlotRow row;
    if (ReadSlot(slot, row)) rows.push_back(row);
  }
  return rows;
}

void PrintText(const std::vector<TSlotRow>& rows) {
  std::printf("%-4s  %-7s  %-20s  %-16s  %-6s  %s\n", "slot", "product", "name", "serial", "driver", "device");
  for (const TSlotRow& row : rows) {
    // The message takes the place of the name and runs across the remaining columns, which have no
    // values for such a slot.
    if (row.Code)
      std::printf("%-4u  %-7s  %s\n", row.Slot, "-", ResultText(row.Code).c_str());
    else
      std::printf("%-4u  0x%04X   %-20s  %-16s  %-6s  %s\n", row.Slot, row.PID, row.Name.c_str(), row.Serial.c_str(),
                  row.Driver.c_str(), row.Kind.c_str());
  }
  if (rows.empty()) std::printf("no devices (use --simulate PID to plug in a simulated one)\n");
}

// {"devices": [{"slot", "product_id", "name", "serial", "driver", "simulated"} or {"slot", "error"}]}
void PrintJson(const std::vector<TSlotRow>& rows) {
  nlohmann::json devices = nlohmann::json::array();
  for (const TSlotRow& row : rows) {
    // An entry that failed has "error" and "error_text" in place of the device fields, so a reader
    // should look for "error" first.
    if (row.Code) {
      devices.push_back({{"slot", row.Slot}, {"error", row.Code}, {"error_text", ResultText(row.Code)}});
      continue;
    }
    devices.push_back({{"slot", row.Slot}, {"product_id", row.PID}, {"name", row.Name}, {"serial", row.Serial},
                       {"driver", row.Driver}, {"simulated", row.Kind == "simulated"}});
  }
  std::printf("%s\n", nlohmann::json{{"devices", devices}}.dump(2).c_str());
}

}  // namespace

void AddListCommands(CLI::App& app, TContext& ctx) {
  CLI::App* list = app.add_subcommand("list", "the device slots");
  // The flag is on the heap because the parser sets it and the callback reads it after this
  // function has returned.
  auto bJson = std::make_shared<bool>(false);
  AddJson(list, *bJson);
  OnRun(list, ctx, [bJson] {
    std::vector<TSlotRow> rows = ReadSlots();
    *bJson ? PrintJson(rows) : PrintText(rows);
    return 0;
  });
}

}  // namespace travix::cli
