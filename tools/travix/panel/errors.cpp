// The panel's answers: JSON bodies, and one shape for every failure.
#include "../cli.h"
#include "panel.h"

namespace travix::cli::panel {

namespace {

struct TStatusRow {
  uint32_t Code;
  int Status;
};
// Library codes by what the browser should make of them; any other code is a device failure.
constexpr TStatusRow kStatuses[] = {
    {0, 200},    {2, 404},    {6, 404},    {1413, 404}, {87, 400},   {487, 400}, {1784, 400}, {13, 400}, {24, 400}, {25, 400},
    {4, 409},    {38, 409},   {170, 409},  {183, 409},  {50, 501},   {1349, 501}, {1167, 410}, {1617, 410},
};

}  // namespace

int StatusOf(uint32_t code) {
  for (const TStatusRow& row : kStatuses)
    if (row.Code == code) return row.Status;
  return 502;
}

void SendJson(httplib::Response& response, const nlohmann::json& body) {
  response.set_header("Cache-Control", "no-store");
  response.set_content(body.dump(), "application/json");
}

void SendError(httplib::Response& response, int status, uint32_t code, const std::string& text) {
  response.status = status;
  // The panel's own refusals keep the code's name but say what was wrong instead of its meaning.
  // The library's text is "NAME (code): meaning" for the codes of its table, "system error ..." otherwise.
  std::string full = ResultText(code);
  bool bNamed = full.rfind("system error ", 0) != 0 && full.find(" (") != std::string::npos;
  std::string said = text.empty() || !bNamed ? full : full.substr(0, full.find(" (")) + " (" + std::to_string(code) + ")";
  SendJson(response, {{"code", code}, {"text", text.empty() ? said : said + ": " + text}});
}

bool ReadBody(const httplib::Request& request, httplib::Response& response, nlohmann::json& body) {
  body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return SendError(response, 400, 87, "the body must be a JSON object"), false;
  return true;
}

bool SlotOf(const httplib::Request& request, httplib::Response& response, uint32_t& slot) {
  slot = uint32_t(std::stoul(request.matches[1].str()));
  if (slot < 32) return true;
  SendError(response, 404, 1413, "slots are 0 to 31");
  return false;
}

void Post(httplib::Server& server, const std::string& pattern, THandler handler) {
  server.Post(pattern, std::move(handler));
  server.Get(pattern, [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Allow", "POST");
    SendError(response, 405, 1, "this route changes the device: POST only");
  });
}

std::mutex& DeviceLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace travix::cli::panel
