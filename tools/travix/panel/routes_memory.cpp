// The EEPROM's user area and the power-on defaults:
//   GET  /api/devices/{slot}/eeprom             the 256 bytes of the user area
//   POST /api/devices/{slot}/eeprom/write       {"offset": N, "hex": "01 a0 ff"} or {"offset": N, "text": "..."}
//   GET  /api/devices/{slot}/defaults           the power-on defaults table
//   POST /api/devices/{slot}/defaults/write     {"hex": "..."}: the table
//   POST /api/devices/{slot}/defaults/save      the present state becomes the defaults
//   POST /api/devices/{slot}/defaults/restore   the factory defaults come back
// Offsets and lengths are the library's to check: its codes (24, 25) reach the page.
#include <vector>

#include "../cli.h"
#include "panel.h"
#include "travix/travix.h"

namespace travix::cli::panel {

namespace {

constexpr uint32_t kUserArea = 256;
constexpr uint32_t kMostTable = 1024;
constexpr size_t kMostBytes = 4096;  // what a body may carry; the library refuses what does not fit

// The bytes a body gives as "hex" or as "text" (its UTF-8 bytes); false (and a 400 sent) otherwise.
bool BytesOf(const nlohmann::json& body, std::vector<uint8_t>& bytes, httplib::Response& response) {
  auto hex = body.find("hex"), text = body.find("text");
  bool bGood = false;
  if (hex != body.end() && hex->is_string()) bGood = ParseHexBytes(hex->get<std::string>(), bytes);
  else if (text != body.end() && text->is_string()) {
    const std::string& given = text->get_ref<const std::string&>();
    bytes.assign(given.begin(), given.end());
    bGood = true;
  }
  if (bGood && bytes.size() <= kMostBytes) return true;
  SendError(response, 400, 87, "give \"hex\" (pairs of hex digits) or \"text\", at most 4096 bytes");
  return false;
}


void ReadEeprom(const httplib::Request& request, httplib::Response& response) {
  uint32_t slot = 0;
  if (!SlotOf(request, response, slot)) return;
  std::lock_guard<std::mutex> hold(DeviceLock());
  std::vector<uint8_t> bytes(kUserArea);
  uint32_t size = kUserArea;
  uint32_t code = CustomEEPROMRead(slot, 0, &size, bytes.data());
  bytes.resize(size);
  Answer(response, code, {{"bytes", bytes}});
}

void WriteEeprom(const httplib::Request& request, httplib::Response& response) {
  uint32_t slot = 0;
  nlohmann::json body;
  std::vector<uint8_t> bytes;
  if (!SlotOf(request, response, slot) || !ReadBody(request, response, body) || !BytesOf(body, bytes, response)) return;
  uint32_t offset = 0;
  if (!WholeField(body, "offset", {0, UINT32_MAX}, offset, response)) return;
  std::lock_guard<std::mutex> hold(DeviceLock());
  uint32_t code = CustomEEPROMWrite(slot, offset, uint32_t(bytes.size()), bytes.data());
  Answer(response, code, {{"written", bytes.size()}});
}

void ReadDefaults(const httplib::Request& request, httplib::Response& response) {
  uint32_t slot = 0;
  if (!SlotOf(request, response, slot)) return;
  std::lock_guard<std::mutex> hold(DeviceLock());
  std::vector<uint8_t> table(kMostTable);
  uint32_t size = kMostTable;
  uint32_t code = TRAVIX_GetDefaultsTable(slot, table.data(), &size);
  table.resize(code ? 0 : size);
  Answer(response, code, {{"bytes", table}});
}

void WriteDefaults(const httplib::Request& request, httplib::Response& response) {
  uint32_t slot = 0;
  nlohmann::json body;
  std::vector<uint8_t> bytes;
  if (!SlotOf(request, response, slot) || !ReadBody(request, response, body) || !BytesOf(body, bytes, response)) return;
  uint32_t size = uint32_t(bytes.size());
  bytes.push_back(0);  // an empty table still has an address
  std::lock_guard<std::mutex> hold(DeviceLock());
  Answer(response, TRAVIX_SetDefaultsTable(slot, bytes.data(), &size), {{"written", size}});
}

struct TDefaultsCall {
  const char* Name;
  uint32_t (*Call)(uint32_t slot);
};
constexpr TDefaultsCall kDefaultsCalls[] = {{"save", TRAVIX_SaveStateAsDefaults}, {"restore", TRAVIX_RestoreFactoryDefaults}};

}  // namespace

void AddMemoryRoutes(httplib::Server& server) {
  server.Get(std::string(kSlot) + "/eeprom", ReadEeprom);
  Post(server, std::string(kSlot) + "/eeprom/write", WriteEeprom);
  server.Get(std::string(kSlot) + "/defaults", ReadDefaults);
  Post(server, std::string(kSlot) + "/defaults/write", WriteDefaults);
  for (const TDefaultsCall& call : kDefaultsCalls)
    Post(server, std::string(kSlot) + "/defaults/" + call.Name, [&call](const httplib::Request& request, httplib::Response& response) {
      uint32_t slot = 0;
      if (!SlotOf(request, response, slot)) return;
      std::lock_guard<std::mutex> hold(DeviceLock());
      Answer(response, call.Call(slot), {{"ok", true}});
    });
}

}  // namespace travix::cli::panel
