// Devices that wait for firmware, and loading an Intel HEX image the page sends:
//   GET  /api/firmware                   {"devices": [{"path", "pid"}]}
//   POST /api/firmware/load?pid=XXXX     the body is the image's text; a report for every waiting
//                                        device (those of another product are skipped)
// The image goes through the same list and loader as `travix firmware load`; nothing is written
// to disk: the list's one path reads the request body.
#include <cstdio>

#include "../cli.h"
#include "auxiliary/firmware/loader.h"
#include "core/setupdi.h"
#include "panel.h"
#include "platform/usbhost/interface_guids.h"

namespace travix::cli::panel {

namespace {

constexpr const char* kImagePath = "page-upload.hex";

void ListWaiting(const httplib::Request&, httplib::Response& response) {
  std::lock_guard<std::mutex> hold(DeviceLock());
  nlohmann::json devices = nlohmann::json::array();
  for (const std::string& path : EnumInterfacePaths(LoaderInterfaceGuid)) {
    uint16_t pid = 0;
    bool bKnown = firmware::ProductIdOfPath(path, pid);
    devices.push_back({{"path", path}, {"pid", bKnown ? nlohmann::json(pid) : nlohmann::json()}});
  }
  SendJson(response, {{"devices", devices}});
}

nlohmann::json Report(const firmware::TLoadReport& report) {
  return {{"path", report.Path},      {"pid", report.PID},     {"loaded", report.Outcome == firmware::loLoaded},
          {"outcome", FirmwareOutcomeText(report)}, {"records", report.Chunks}, {"refused_records", report.FailedChunks},
          {"bytes", report.Bytes}};
}

void Load(const httplib::Request& request, httplib::Response& response) {
  uint32_t pid = 0;
  if (!ParseNumber("0x" + request.get_param_value("pid"), pid) || pid > 0xFFFF)
    return SendError(response, 400, 87, "\"pid\" must be the product ID in hex");
  char line[64];
  std::snprintf(line, sizeof line, "%04X=%s", pid, kImagePath);
  firmware::TFirmwareList list;
  try {
    list = firmware::BuildFirmwareList(line, [&request](const std::string& path, std::string& text) {
      return path == kImagePath ? (text = request.body, true) : false;
    });
  } catch (const std::exception& error) {
    return SendError(response, 400, 13, error.what());
  }
  if (list.empty()) return SendError(response, 400, 13, "the file is no Intel HEX image with data");
  std::lock_guard<std::mutex> hold(DeviceLock());
  nlohmann::json reports = nlohmann::json::array();
  uint32_t loaded = firmware::LoadWaitingDevices(list, [&](const firmware::TLoadReport& report) { reports.push_back(Report(report)); });
  SendJson(response, {{"loaded", loaded}, {"devices", reports}});
}

}  // namespace

void AddFirmwareRoutes(httplib::Server& server) {
  server.Get("/api/firmware", ListWaiting);
  Post(server, "/api/firmware/load", Load);
}

}  // namespace travix::cli::panel
