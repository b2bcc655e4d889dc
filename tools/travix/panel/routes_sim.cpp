// With --simulate, the simulated devices' side of the wires (the page and its tests watch them):
//   GET  /api/sim/{slot}          what the device drives: digital outputs, DAC outputs
//   POST /api/sim/{slot}/unplug   pulls the device out, as a user pulls the cable
// and a sine on every analog input of a live stream, so the chart has something to show.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "../cli.h"
#include "panel.h"
#include "travix/travix.h"
#include "travix/travix_sim.h"

namespace travix::cli::panel {

namespace {

constexpr uint32_t kMostSimIds = 256;

// The simulated device in a slot, found by the serial number it was attached with.
uint32_t SimIdOf(uint32_t slot) {
  uint64_t serial = 0;
  if (GetDeviceSerialNumber(slot, &serial)) return 0;
  for (uint32_t simId = 1; simId <= kMostSimIds; ++simId) {
    uint64_t stored = 0;
    if (TRAVIX_SimMemory(simId, TRAVIX_SIM_AREA_EEPROM, 0x1DF8, &stored, sizeof stored, 0) == 0 && stored == serial)
      return simId;
  }
  return 0;
}

bool SimOf(const httplib::Request& request, httplib::Response& response, uint32_t& slot, uint32_t& simId) {
  if (!SlotOf(request, response, slot)) return false;
  simId = SimIdOf(slot);
  if (!simId) SendError(response, 404, 2, "no simulated device in this slot");
  return simId != 0;
}

// An area's bytes, or null when the product lacks it.
nlohmann::json Area(uint32_t simId, uint32_t area, uint32_t size) {
  std::vector<uint8_t> bytes(size);
  if (TRAVIX_SimMemory(simId, area, 0, bytes.data(), size, 0)) return nullptr;
  return bytes;
}

void State(const httplib::Request& request, httplib::Response& response) {
  std::lock_guard<std::mutex> hold(DeviceLock());
  uint32_t slot = 0, simId = 0, ports = 0;
  if (!SimOf(request, response, slot, simId)) return;
  QueryDeviceInfo(slot, nullptr, nullptr, nullptr, &ports, nullptr);
  nlohmann::json dac = nullptr;
  TTravixCapabilities caps;
  QueryCaps(slot, caps);  // a device that cannot answer has no DAC outputs to show
  std::vector<uint16_t> words(caps.ImmediateDACs);
  if (TRAVIX_SimMemory(simId, TRAVIX_SIM_AREA_DAC_OUT, 0, words.data(), uint32_t(words.size() * 2), 0) == 0) dac = words;
  SendJson(response, {{"sim_id", simId}, {"dio_out", Area(simId, TRAVIX_SIM_AREA_DIO_OUT, ports)}, {"dac_out", dac}});
}

void Unplug(const httplib::Request& request, httplib::Response& response) {
  std::lock_guard<std::mutex> hold(DeviceLock());
  uint32_t slot = 0, simId = 0;
  if (!SimOf(request, response, slot, simId)) return;
  if (uint32_t code = TRAVIX_SimDetach(simId)) return SendError(response, StatusOf(code), code);
  SendJson(response, {{"ok", true}});
}

}  // namespace

void PrepareSimulatedStream(uint32_t slot, uint32_t scanSamples, double scanRate) {
  uint32_t simId = SimIdOf(slot);
  if (!simId || !scanSamples) return;
  // Half a second a period, each channel a little smaller than the one before.
  uint32_t period = uint32_t(std::clamp(scanRate / 2, 8.0, 65536.0 / scanSamples));
  std::vector<uint16_t> pattern(size_t(period) * scanSamples);
  for (uint32_t k = 0; k < period; ++k)
    for (uint32_t column = 0; column < scanSamples; ++column)
      pattern[size_t(k) * scanSamples + column] =
          uint16_t(32768 + 26000 * (1 - 0.05 * column) * std::sin(2 * std::numbers::pi * k / period));
  TRAVIX_SimAdcStreamMode(simId, TRAVIX_SIM_STREAM_PACED, 1000000);
  TRAVIX_SimAdcStreamPattern(simId, pattern.data(), uint32_t(pattern.size()));
}

void AddSimulatorRoutes(httplib::Server& server) {
  server.Get(R"(/api/sim/([0-9]{1,3}))", State);
  Post(server, R"(/api/sim/([0-9]{1,3})/unplug)", Unplug);
}

}  // namespace travix::cli::panel
