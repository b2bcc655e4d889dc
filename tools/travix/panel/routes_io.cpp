// Digital I/O and counters:
//   GET  /api/devices/{slot}/dio                  levels, output image, direction and tristate masks
//   POST /api/devices/{slot}/dio/write            {"line": N, "value": 0|1} or {"port": N, "value": 0-255}
//   POST /api/devices/{slot}/dio/config           {"direction": [bytes], "tristate": [bytes]}
//   GET  /api/devices/{slot}/counters             every counter's count and state
//   POST /api/devices/{slot}/counters/mode        {"block", "counter", "mode"}
//   POST /api/devices/{slot}/counters/load        {"block", "counter", "value"}
//   POST /api/devices/{slot}/counters/frequency   {"block", "hz"}: the achieved frequency back
#include <vector>

#include "../cli.h"
#include "panel.h"
#include "travix/travix.h"

namespace travix::cli::panel {

namespace {


// An unsigned field of the body no larger than `most`; false (and a 400 sent) otherwise.
bool Field(const nlohmann::json& body, const char* name, uint32_t most, uint32_t& value, httplib::Response& response) {
  return WholeField(body, name, {0, most}, value, response);
}


nlohmann::json Bytes(const std::vector<uint8_t>& bytes) { return nlohmann::json(bytes); }

void ReadDio(const httplib::Request& request, httplib::Response& response) {
  uint32_t slot = 0;
  if (!SlotOf(request, response, slot)) return;
  std::lock_guard<std::mutex> hold(DeviceLock());
  uint32_t ports = 0;
  if (uint32_t code = QueryDeviceInfo(slot, nullptr, nullptr, nullptr, &ports, nullptr))
    return SendError(response, StatusOf(code), code);
  if (!ports) return SendError(response, 501, 1349, "no digital I/O");
  std::vector<uint8_t> levels(ports), direction((ports + 7) / 8), tristate((ports + 7) / 8);
  if (uint32_t code = DIO_ReadAll(slot, levels.data())) return SendError(response, StatusOf(code), code);
  TTravixCapabilities d;
  if (uint32_t code = QueryCaps(slot, d)) return SendError(response, StatusOf(code), code);
  if (d.DIODirectionBits) direction.resize((d.DIODirectionBits + 7) / 8);
  if (d.DIOTristateBits) tristate.resize((d.DIOTristateBits + 7) / 8);
  // Devices that cannot say their configuration still read and write: the masks are then null.
  bool bConfig = DIO_ConfigurationQuery(slot, direction.data(), tristate.data()) == 0;
  // The image the library last wrote, read under the library's lock.
  std::vector<uint8_t> outputs;
  if (uint32_t code = ReadDioImage(slot, outputs)) return SendError(response, StatusOf(code), code);
  SendJson(response, {{"ports", ports},
                      {"levels", Bytes(levels)},
                      {"outputs", Bytes(outputs)},
                      {"direction", bConfig ? Bytes(direction) : nlohmann::json()},
                      {"tristate", bConfig ? Bytes(tristate) : nlohmann::json()}});
}

void WriteDio(const httplib::Request& request, httplib::Response& response) {
  uint32_t slot = 0, number = 0, value = 0;
  nlohmann::json body;
  if (!SlotOf(request, response, slot) || !ReadBody(request, response, body)) return;
  bool bLine = body.contains("line");
  if (!Field(body, bLine ? "line" : "port", 0xFFFF, number, response) || !Field(body, "value", bLine ? 1 : 255, value, response))
    return;
  std::lock_guard<std::mutex> hold(DeviceLock());
  uint32_t code = bLine ? DIO_Write1(slot, number, uint8_t(value)) : DIO_Write8(slot, number, uint8_t(value));
  Answer(response, code, {{"ok", true}});
}

// A mask as bytes from a JSON array of numbers 0-255, padded with zeros to `size`.
bool MaskOf(const nlohmann::json& body, const char* name, size_t size, std::vector<uint8_t>& mask, httplib::Response& response) {
  mask.assign(size, 0);
  if (!body.contains(name)) return true;
  const nlohmann::json& list = body[name];
  bool bGood = list.is_array() && list.size() <= size;
  for (size_t i = 0; bGood && i < list.size(); ++i) {
    bGood = list[i].is_number_unsigned() && list[i].get<uint64_t>() <= 255;
    if (bGood) mask[i] = list[i].get<uint8_t>();
  }
  if (!bGood) SendError(response, 400, 87, std::string("\"") + name + "\" must be up to " + std::to_string(size) + " bytes");
  return bGood;
}

// The present levels become the output data, so lines turned to outputs keep their level.
void ConfigureDio(const httplib::Request& request, httplib::Response& response) {
  uint32_t slot = 0;
  nlohmann::json body;
  if (!SlotOf(request, response, slot) || !ReadBody(request, response, body)) return;
  std::lock_guard<std::mutex> hold(DeviceLock());
  uint32_t ports = 0;
  if (uint32_t code = QueryDeviceInfo(slot, nullptr, nullptr, nullptr, &ports, nullptr))
    return SendError(response, StatusOf(code), code);
  TTravixCapabilities d;
  if (uint32_t code = QueryCaps(slot, d)) return SendError(response, StatusOf(code), code);
  std::vector<uint8_t> direction, tristate, data(ports ? ports : 1);
  uint32_t directionBits = d.DIODirectionBits ? d.DIODirectionBits : ports;
  if (!MaskOf(body, "direction", (directionBits + 7) / 8, direction, response) ||
      !MaskOf(body, "tristate", (d.DIOTristateBits + 7) / 8, tristate, response))
    return;
  if (uint32_t code = DIO_ReadAll(slot, data.data())) return SendError(response, StatusOf(code), code);
  uint32_t code = d.DIOTristateBits ? DIO_ConfigureEx(slot, direction.data(), data.data(), tristate.data())
                              : DIO_Configure(slot, 0, direction.data(), data.data());
  Answer(response, code, {{"ok", true}});
}

// Each counter's 8254 status byte as mode, output level and whether it waits for a count;
// null for a counter whose status cannot be read.
nlohmann::json CounterStates(uint32_t slot, uint32_t blocks) {
  nlohmann::json states = nlohmann::json::array();
  for (uint32_t flat = 0; flat < blocks * 3; ++flat) {
    uint16_t count = 0;
    uint8_t status = 0;
    if (CTR_8254ReadStatus(slot, flat / 3, flat % 3, &count, &status)) {
      states.push_back(nullptr);
      continue;
    }
    states.push_back({{"mode", (status >> 1) & 7}, {"output", (status >> 7) & 1}, {"waiting", (status & 0x40) != 0}});
  }
  return states;
}

void ReadCounters(const httplib::Request& request, httplib::Response& response) {
  uint32_t slot = 0;
  if (!SlotOf(request, response, slot)) return;
  std::lock_guard<std::mutex> hold(DeviceLock());
  uint32_t blocks = 0;
  if (uint32_t code = QueryDeviceInfo(slot, nullptr, nullptr, nullptr, nullptr, &blocks))
    return SendError(response, StatusOf(code), code);
  if (!blocks) return SendError(response, 501, 1349, "no counters");
  std::vector<uint16_t> counts(blocks * 3);
  if (uint32_t code = CTR_8254ReadAll(slot, counts.data())) return SendError(response, StatusOf(code), code);
  SendJson(response, {{"blocks", blocks}, {"counts", counts}, {"states", CounterStates(slot, blocks)}});
}

struct TCounterCall {
  const char* Name;   // the route's last word
  const char* Field;  // the body's value
  uint32_t Most;
  uint32_t (*Call)(uint32_t slot, uint32_t block, uint32_t counter, uint32_t value);
};
constexpr TCounterCall kCounterCalls[] = {
    {"mode", "mode", 5, [](uint32_t s, uint32_t b, uint32_t c, uint32_t v) { return CTR_8254Mode(s, b, c, v); }},
    {"load", "value", 0xFFFF,
     [](uint32_t s, uint32_t b, uint32_t c, uint32_t v) { return CTR_8254Load(s, b, c, uint16_t(v)); }},
};

void AddCounterCall(httplib::Server& server, const TCounterCall& call) {
  Post(server, std::string(kSlot) + "/counters/" + call.Name, [&call](const httplib::Request& request, httplib::Response& response) {
    uint32_t slot = 0, block = 0, counter = 0, value = 0;
    nlohmann::json body;
    if (!SlotOf(request, response, slot) || !ReadBody(request, response, body) ||
        !Field(body, "block", 0xFFFF, block, response) || !Field(body, "counter", 0xFFFF, counter, response) ||
        !Field(body, call.Field, call.Most, value, response))
      return;
    std::lock_guard<std::mutex> hold(DeviceLock());
    Answer(response, call.Call(slot, block, counter, value), {{"ok", true}});
  });
}

void StartFrequency(const httplib::Request& request, httplib::Response& response) {
  uint32_t slot = 0, block = 0;
  nlohmann::json body;
  if (!SlotOf(request, response, slot) || !ReadBody(request, response, body) || !Field(body, "block", 0xFFFF, block, response))
    return;
  double hz = 0;
  if (!RealField(body, "hz", {}, hz, response)) return;
  std::lock_guard<std::mutex> hold(DeviceLock());
  uint32_t code = CTR_StartOutputFreq(slot, block, &hz);
  Answer(response, code, {{"hz", hz}});
}

}  // namespace

void AddDioRoutes(httplib::Server& server) {
  server.Get(std::string(kSlot) + "/dio", ReadDio);
  Post(server, std::string(kSlot) + "/dio/write", WriteDio);
  Post(server, std::string(kSlot) + "/dio/config", ConfigureDio);
}

void AddCounterRoutes(httplib::Server& server) {
  server.Get(std::string(kSlot) + "/counters", ReadCounters);
  for (const TCounterCall& call : kCounterCalls) AddCounterCall(server, call);
  Post(server, std::string(kSlot) + "/counters/frequency", StartFrequency);
}

}  // namespace travix::cli::panel
