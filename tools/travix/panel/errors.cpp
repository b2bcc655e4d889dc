// The panel's answers: JSON bodies, and one shape for every failure.
#include <cmath>
#include <cstdio>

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

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

std::string Shown(double number) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", number);
  return text;
}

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

void Answer(httplib::Response& response, uint32_t code, const nlohmann::json& body) {
  if (code) return SendError(response, StatusOf(code), code);
  SendJson(response, body);
}

bool ReadBody(const httplib::Request& request, httplib::Response& response, nlohmann::json& body) {
  // The last key read names the field when its value is no JSON (NaN, an infinity, 1e999).
  std::string key;
  bool bInKey = false;
  auto track = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (event == nlohmann::json::parse_event_t::key) key = parsed.get<std::string>();
    bInKey = event == nlohmann::json::parse_event_t::key;
    return true;
  };
  body = nlohmann::json::parse(request.body, track, false);
  if (body.is_discarded() && bInKey)
    return SendError(response, 400, 87, Quoted(key) + " holds no JSON value (numbers must be finite)"), false;
  if (body.is_discarded() || !body.is_object()) return SendError(response, 400, 87, "the body must be a JSON object"), false;
  return true;
}

bool WholeField(const nlohmann::json& body, const char* name, TWholeSpan span, uint32_t& value, httplib::Response& response) {
  auto it = body.find(name);
  if (it == body.end() && span.bOptional) return true;
  if (it != body.end() && it->is_number_unsigned() && it->get<uint64_t>() >= span.Least && it->get<uint64_t>() <= span.Most)
    return value = it->get<uint32_t>(), true;
  SendError(response, 400, 87, Quoted(name) + " must be a whole number from " + std::to_string(span.Least) + " to " +
                                   std::to_string(span.Most));
  return false;
}

bool RealField(const nlohmann::json& body, const char* name, TRealSpan span, double& value, httplib::Response& response) {
  auto it = body.find(name);
  if (it == body.end() && span.bOptional) return true;
  if (it != body.end() && it->is_number()) {
    double given = it->get<double>();
    if (std::isfinite(given) && (span.bAboveLow ? given > span.Low : given >= span.Low) && given <= span.High)
      return value = given, true;
  }
  std::string wanted = Quoted(name) + " must be a finite number";
  if (std::isfinite(span.Low)) wanted += (span.bAboveLow ? " above " : " from ") + Shown(span.Low);
  if (std::isfinite(span.High)) wanted += (std::isfinite(span.Low) ? " to " : " up to ") + Shown(span.High);
  SendError(response, 400, 87, wanted);
  return false;
}

bool FlagField(const nlohmann::json& body, const char* name, bool& value, httplib::Response& response) {
  auto it = body.find(name);
  if (it == body.end()) return true;
  if (it->is_boolean()) return value = it->get<bool>(), true;
  SendError(response, 400, 87, Quoted(name) + " must be true or false");
  return false;
}

namespace {

// A body as it comes, up to kMostBody bytes however it is framed: a chunked body declares no
// length to refuse up front, so the reading stops at the limit.
bool ReadLimitedBody(const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& content) {
  // The server's own request: its body is filled here rather than by httplib, which would take
  // a chunked body whole.
  std::string& body = const_cast<httplib::Request&>(request).body;
  bool bTooLarge = false;
  bool bRead = content([&](const char* data, size_t size) {
    if (body.size() + size > kMostBody) return bTooLarge = true, false;
    body.append(data, size);
    return true;
  });
  if (bRead) return true;
  CloseAfterAnswer(request);  // the rest of the body is never read
  if (bTooLarge || response.status == 413) SendError(response, 413, 24, "request body too large (at most 1 MiB)");
  else SendError(response, 400, 87, "the body could not be read");
  return false;
}

}  // namespace

bool SlotOf(const httplib::Request& request, httplib::Response& response, uint32_t& slot) {
  slot = uint32_t(std::stoul(request.matches[1].str()));
  if (slot < 32) return true;
  SendError(response, 404, 1413, "slots are 0 to 31");
  return false;
}

void Post(httplib::Server& server, const std::string& pattern, THandler handler) {
  server.Post(pattern, [handler = std::move(handler)](const httplib::Request& request, httplib::Response& response,
                                                      const httplib::ContentReader& content) {
    if (ReadLimitedBody(request, response, content)) handler(request, response);
  });
  server.Get(pattern, [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Allow", "POST");
    SendError(response, 405, 1, "this route changes the device: POST only");
  });
}

void RefuseOtherPosts(httplib::Server& server) {
  server.Post(".*", [](const httplib::Request& request, httplib::Response& response, const httplib::ContentReader&) {
    CloseAfterAnswer(request);  // its body is never read
    SendError(response, 404, 2, "no such route");
  });
}

std::mutex& DeviceLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace travix::cli::panel
