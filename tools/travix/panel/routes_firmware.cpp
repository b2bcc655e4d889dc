// Devices that wait for firmware, and loading an Intel HEX image the page sends:
//   GET  /api/firmware                   {"devices": [{"path", "pid"}]}
//   POST /api/firmware/load?pid=XXXX     the body is the image's text; a report for every waiting
//                                        device (those of another product are skipped)
// The image goes through the same list and loader as `travix firmware load`
// (TRAVIX_LoadFirmwareList); nothing is written to disk: the list's one path stands for the
// request body.
#include <cstdio>

#include "../cli.h"
#include "panel.h"
#include "travix/travix.h"

namespace travix::cli::panel {

namespace {

constexpr const char* kImagePath = "page-upload.hex";

void AddWaiting(const TTravixFirmwareReport* report, void* context) {
  bool bKnown = report->Outcome != TRAVIX_FIRMWARE_NO_PRODUCT_ID;
  static_cast<nlohmann::json*>(context)->push_back(
      {{"path", report->Path}, {"pid", bKnown ? nlohmann::json(report->ProductId) : nlohmann::json()}});
}

void ListWaiting(const httplib::Request&, httplib::Response& response) {
  std::lock_guard<std::mutex> hold(DeviceLock());
  nlohmann::json devices = nlohmann::json::array();
  if (uint32_t code = TRAVIX_LoadFirmwareList(nullptr, nullptr, TRAVIX_FIRMWARE_LIST_ONLY, AddWaiting, &devices, nullptr))
    return SendError(response, StatusOf(code), code);
  SendJson(response, {{"devices", devices}});
}

void AddReport(const TTravixFirmwareReport* report, void* context) {
  static_cast<nlohmann::json*>(context)->push_back(
      {{"path", report->Path},
       {"pid", report->ProductId},
       {"loaded", report->Outcome == TRAVIX_FIRMWARE_LOADED},
       {"outcome", FirmwareOutcomeText(*report)},
       {"records", report->Records},
       {"refused_records", report->RefusedRecords},
       {"bytes", report->Bytes}});
}

void Load(const httplib::Request& request, httplib::Response& response) {
  uint32_t pid = 0;
  if (!ParseNumber("0x" + request.get_param_value("pid"), pid) || pid > 0xFFFF)
    return SendError(response, 400, 87, "\"pid\" must be the product ID in hex");
  char line[64];
  std::snprintf(line, sizeof line, "%04X=%s", pid, kImagePath);
  std::lock_guard<std::mutex> hold(DeviceLock());
  nlohmann::json reports = nlohmann::json::array();
  uint32_t loaded = 0;
  uint32_t code = TRAVIX_LoadFirmwareList(line, request.body.c_str(), 0, AddReport, &reports, &loaded);
  if (code == 13) return SendError(response, 400, 13, "the file is no Intel HEX image with data");
  if (code) return SendError(response, StatusOf(code), code);
  SendJson(response, {{"loaded", loaded}, {"devices", reports}});
}

}  // namespace

void AddFirmwareRoutes(httplib::Server& server) {
  server.Get("/api/firmware", ListWaiting);
  Post(server, "/api/firmware/load", Load);
}

}  // namespace travix::cli::panel
