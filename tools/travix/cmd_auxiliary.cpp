// travix firmware load, travix reset, travix defaults: firmware loading, the processor reset and
// the power-on defaults.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "travix/travix.h"

namespace travix::cli {

// Turns a load outcome into the text PrintProgress shows. It sits outside the unnamed namespace,
// so other files can link to it. The switch has no default, and an outcome it does not name falls
// through to an empty string.
const char* FirmwareOutcomeText(const TTravixFirmwareReport& report) {
  switch (report.Outcome) {
    case TRAVIX_FIRMWARE_LOADED: return "loaded";
    case TRAVIX_FIRMWARE_NO_PRODUCT_ID: return "skipped: no product ID in the path";
    case TRAVIX_FIRMWARE_NOT_LISTED: return "skipped: no image for this product";
    case TRAVIX_FIRMWARE_CANNOT_OPEN: return "skipped: cannot be opened";
    case TRAVIX_FIRMWARE_HOLD_REFUSED: return "skipped: the reset hold was refused";
    case TRAVIX_FIRMWARE_DEVICE_LEFT: return "failed: the device left during the load";
    case TRAVIX_FIRMWARE_WAITING: return "waiting";
  }
  return "";
}

namespace {

// Serves both as the default COUNT of defaults get and as the upper limit its range check accepts,
// so the two cannot drift apart.
constexpr uint32_t kMaxDefaultsTable = 1024;

// Callback that LoadFirmware hands to the library, which passes it one report at a time. Record
// and byte counts appear only for a loaded image, and the refused count only when it is not zero.
// The context pointer is ignored, as LoadFirmware passes null for it.
void PrintProgress(const TTravixFirmwareReport* report, void*) {
  std::printf("PID %04X  %s", report->ProductId, FirmwareOutcomeText(*report));
  if (report->Outcome == TRAVIX_FIRMWARE_LOADED) {
    std::printf(" (%u records, %u bytes", report->Records, report->Bytes);
    if (report->RefusedRecords) std::printf(", %u records refused", report->RefusedRecords);
    std::printf(")");
  }
  std::printf("  %s\n", report->Path);
}

// The whole file; false when it cannot be opened or read (a directory, say).
bool ReadWholeFile(const std::string& path, std::string& text) {
  std::error_code error;
  // A directory is ruled out first because some platforms let a stream open one and fail only on
  // the read. The error_code overload does not throw, so a path that does not exist just goes on
  // to fail at the open.
  if (std::filesystem::is_directory(path, error)) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream content;
  content << file.rdbuf();
  // Tests the file's stream, not the string stream. Inserting an empty file sets failbit on
  // content alone, so an empty file still counts as read and gives empty text.
  if (file.bad()) return false;
  text = content.str();
  return true;
}

int LoadFirmware(const std::string& listArg) {
  // The file's text is the list; an argument that names no file is a list line itself.
  std::string listText;
  // ReadWholeFile leaves listText alone when it fails, and the argument then takes its place. A
  // mistyped file name is therefore parsed as a list line, not reported as a missing file.
  if (!ReadWholeFile(listArg, listText)) listText = listArg;
  uint32_t loaded = 0;
  uint32_t code = TRAVIX_LoadFirmwareList(listText.c_str(), nullptr, 0, PrintProgress, nullptr, &loaded);
  // This code gets a message about the list itself, which tells the user more than the generic
  // Fail text would.
  if (code == 13) {
    std::fprintf(stderr, "travix: firmware load: the list names no usable Intel HEX image\n");
    return 1;
  }
  if (code) return Fail("TRAVIX_LoadFirmwareList", code);
  std::printf("%u device%s loaded\n", loaded, loaded == 1 ? "" : "s");
  return 0;
}

// One instance backs the firmware, reset and defaults commands. Count starts at the maximum, so
// defaults get without COUNT asks for 1024 bytes.
struct TAuxOptions {
  uint32_t Device = 0, Count = kMaxDefaultsTable;
  std::string List, Bytes;
  bool bJson = false;
};

// Takes the options by value because the library call writes to Count, and the shared instance
// should keep what was parsed.
int DefaultsGet(TAuxOptions o) {
  std::vector<uint8_t> table(o.Count);
  // Count goes in as the buffer's capacity and comes back as the number of bytes delivered. The
  // resize below then drops the unused tail, so neither output form shows padding.
  uint32_t code = TRAVIX_GetDefaultsTable(o.Device, table.data(), &o.Count);
  if (code) return Fail("TRAVIX_GetDefaultsTable", code);
  table.resize(o.Count);
  if (o.bJson) {  // {"bytes": [b, ...]}
    std::printf("%s\n", nlohmann::json{{"bytes", table}}.dump().c_str());
    return 0;
  }
  std::printf("%u bytes\n", o.Count);
  HexDump(0, table);
  return 0;
}

int DefaultsSet(const TAuxOptions& o) {
  std::vector<uint8_t> table;
  // The text has already passed HexBytesCheck during parsing, so the result of the conversion is
  // not examined here.
  ParseHexBytes(o.Bytes, table);
  uint32_t count = uint32_t(table.size());
  uint32_t code = TRAVIX_SetDefaultsTable(o.Device, table.data(), &count);
  if (code) return Fail("TRAVIX_SetDefaultsTable", code);
  std::printf("wrote %u bytes of defaults\n", count);
  return 0;
}

// Has the int(uint32_t) shape that AddDeviceCommand expects, as do DefaultsSave and
// DefaultsRestore.
int Reset(uint32_t device) {
  uint32_t code = TRAVIX_ResetChip(device);
  if (code) return Fail("TRAVIX_ResetChip", code);
  std::printf("processor reset\n");
  return 0;
}

int DefaultsSave(uint32_t device) {
  if (uint32_t code = TRAVIX_SaveStateAsDefaults(device)) return Fail("TRAVIX_SaveStateAsDefaults", code);
  std::printf("state saved as power-on defaults\n");
  return 0;
}

int DefaultsRestore(uint32_t device) {
  if (uint32_t code = TRAVIX_RestoreFactoryDefaults(device)) return Fail("TRAVIX_RestoreFactoryDefaults", code);
  std::printf("factory defaults restored\n");
  return 0;
}

// Registers a command whose only argument is a required DEVICE. The lambda holds its own
// shared_ptr to the options and reads Device when it runs, since at registration the value has not
// been parsed yet.
CLI::App* AddDeviceCommand(CLI::App* parent, const char* name, const char* help, TContext& ctx,
                           std::shared_ptr<TAuxOptions> o, int (*work)(uint32_t)) {
  CLI::App* command = parent->add_subcommand(name, help);
  AddDevice(command, o->Device)->required();
  OnRun(command, ctx, [o, work] { return work(o->Device); });
  return command;
}

}  // namespace

void AddAuxiliaryCommands(CLI::App& app, TContext& ctx) {
  // The parser writes into this object through references, so it must outlive this function. The
  // copies of the pointer held by the callbacks see to that.
  auto o = std::make_shared<TAuxOptions>();
  CLI::App* firmware = app.add_subcommand("firmware", "firmware for devices waiting for it");
  // Without a subcommand, "travix firmware" ends as a usage error and does not quietly do nothing.
  firmware->require_subcommand(1);
  CLI::App* load = firmware->add_subcommand("load", "loads devices waiting for firmware");
  load->add_option("LIST", o->List, "a list file, or one list line PID=FILE.hex")->required();
  OnRun(load, ctx, [o] { return LoadFirmware(o->List); });

  AddDeviceCommand(&app, "reset", "resets the device's processor", ctx, o, Reset);

  CLI::App* defaults = app.add_subcommand("defaults", "the power-on defaults");
  defaults->require_subcommand(1);
  AddDeviceCommand(defaults, "save", "saves the state as the power-on defaults", ctx, o, DefaultsSave);
  AddDeviceCommand(defaults, "restore", "restores the factory defaults", ctx, o, DefaultsRestore);
  CLI::App* get = defaults->add_subcommand("get", "the defaults table, as hex");
  AddDevice(get, o->Device)->required();
  // The check also bounds the buffer DefaultsGet allocates, as COUNT is its size.
  get->add_option("COUNT", o->Count, "bytes to read (at most 1024)")->check(CLI::Range(0u, kMaxDefaultsTable));
  AddJson(get, o->bJson);
  OnRun(get, ctx, [o] { return DefaultsGet(*o); });
  CLI::App* set = defaults->add_subcommand("set", "writes the defaults table");
  AddDevice(set, o->Device)->required();
  set->add_option("HEXBYTES", o->Bytes, "the table, e.g. 0A0B0C")->required()->check(HexBytesCheck());
  OnRun(set, ctx, [o] { return DefaultsSet(*o); });
}

}  // namespace travix::cli
