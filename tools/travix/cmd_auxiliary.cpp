// travix firmware load, travix reset, travix defaults: firmware loading, the processor reset and
// the power-on defaults.
#include <cstdio>
#include <string>
#include <vector>

#include "auxiliary/firmware/loader.h"
#include "auxiliary/firmware/text_utils.h"
#include "cli.h"
#include "travix/travix.h"

namespace travix::cli {

namespace {

constexpr uint32_t kMaxDefaultsTable = 1024;

const char* OutcomeText(firmware::TLoadOutcome outcome) {
  switch (outcome) {
    case firmware::loLoaded: return "loaded";
    case firmware::loNoProductId: return "skipped: no product ID in the path";
    case firmware::loNotListed: return "skipped: no image for this product";
    case firmware::loCannotOpen: return "skipped: cannot be opened";
    case firmware::loHoldRefused: return "skipped: the reset hold was refused";
  }
  return "";
}

void PrintProgress(const firmware::TLoadReport& report) {
  std::printf("PID %04X  %s", report.PID, OutcomeText(report.Outcome));
  if (report.Outcome == firmware::loLoaded) {
    std::printf(" (%zu records, %zu bytes", report.Chunks, report.Bytes);
    if (report.FailedChunks) std::printf(", %zu records refused", report.FailedChunks);
    std::printf(")");
  }
  std::printf("  %s\n", report.Path.c_str());
}

int LoadFirmware(const std::string& listArg) {
  // The file's text is the list; an argument that names no file is a list line itself.
  std::string listText;
  if (!firmware::ReadFileToString(listArg, listText)) listText = listArg;
  firmware::TFirmwareList list;
  try {
    list = firmware::BuildFirmwareList(listText, firmware::ReadFileToString);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "travix: firmware load: %s\n", error.what());
    return 1;
  }
  if (list.empty()) {
    std::fprintf(stderr, "travix: firmware load: the list names no usable Intel HEX image\n");
    return 1;
  }
  uint32_t loaded = firmware::LoadWaitingDevices(list, PrintProgress);
  std::printf("%u device%s loaded\n", loaded, loaded == 1 ? "" : "s");
  return 0;
}

int DefaultsGet(uint32_t device, const std::vector<std::string>& words) {
  uint32_t count = kMaxDefaultsTable;
  if (words.size() > 3 || (words.size() == 3 && !ParseNumber(words[2], count))) return 2;
  std::vector<uint8_t> table(count);
  uint32_t code = TRAVIX_GetDefaultsTable(device, table.data(), &count);
  if (code) return Fail("defaults get", code);
  table.resize(count);
  std::printf("%u bytes\n", count);
  HexDump(0, table);
  return 0;
}

int DefaultsSet(uint32_t device, const std::vector<std::string>& words) {
  std::vector<uint8_t> table;
  if (words.size() != 3 || !ParseHexBytes(words[2], table)) return 2;
  uint32_t count = uint32_t(table.size());
  uint32_t code = TRAVIX_SetDefaultsTable(device, table.data(), &count);
  if (code) return Fail("defaults set", code);
  std::printf("wrote %u bytes of defaults\n", count);
  return 0;
}

}  // namespace

int CmdFirmware(const TArgs& args) {
  if (args.Words.size() != 2 || args.Words[0] != "load") return 2;
  return LoadFirmware(args.Words[1]);
}

int CmdReset(const TArgs& args) {
  uint32_t device = 0;
  if (args.Words.size() != 1 || !ParseDevice(args.Words[0], device)) return 2;
  uint32_t code = TRAVIX_ResetChip(device);
  if (code) return Fail("reset", code);
  std::printf("processor reset\n");
  return 0;
}

int CmdDefaults(const TArgs& args) {
  const std::vector<std::string>& words = args.Words;
  uint32_t device = 0;
  if (words.size() < 2 || !ParseDevice(words[1], device)) return 2;
  const std::string& verb = words[0];
  if (verb == "get") return DefaultsGet(device, words);
  if (verb == "set") return DefaultsSet(device, words);
  if (words.size() != 2) return 2;
  uint32_t code;
  if (verb == "save")
    code = TRAVIX_SaveStateAsDefaults(device);
  else if (verb == "restore")
    code = TRAVIX_RestoreFactoryDefaults(device);
  else
    return 2;
  if (code) return Fail(("defaults " + verb).c_str(), code);
  std::printf(verb == "save" ? "state saved as power-on defaults\n" : "factory defaults restored\n");
  return 0;
}

}  // namespace travix::cli
