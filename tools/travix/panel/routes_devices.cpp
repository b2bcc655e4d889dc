// GET /api/devices and /api/devices/{slot}: what is plugged in and what each device can do.
#include <cstring>

#include "../cli.h"
#include "panel.h"
#include "travix/travix.h"

namespace travix::cli::panel {

namespace {

std::string DeviceName(uint32_t slot) {
  char name[128] = {};
  uint32_t size = sizeof(name) - 1;
  if (QueryDeviceInfo(slot, nullptr, &size, name, nullptr, nullptr)) return "";
  return std::string(name, strnlen(name, sizeof(name) - 1));
}

nlohmann::json Serial(uint32_t slot) {
  uint64_t serial = 0;
  if (GetDeviceSerialNumber(slot, &serial)) return nullptr;
  char text[20];
  std::snprintf(text, sizeof(text), "%016llX", static_cast<unsigned long long>(serial));
  return text;
}

// A slot that held a device stays listed after an unplug, marked absent, so the page can say so.
// The serial number is read from the device each time: that transfer is what finds a device
// that has left (the slot's flags alone still say present).
nlohmann::json SlotRow(uint32_t slot) {
  nlohmann::json serial = Serial(slot);
  TTravixCapabilities caps;
  uint32_t code = QueryCaps(slot, caps);
  if (code) return {{"slot", slot}, {"present", false}, {"code", code}, {"text", ResultText(code)}};
  return {{"slot", slot}, {"present", true}, {"pid", caps.ProductId}, {"name", DeviceName(slot)}, {"serial", serial}};
}

// Whether a slot holds a device or a removed one, asked without a request to the device.
bool SlotHeld(uint32_t slot) {
  TTravixCapabilities caps;
  return QueryCaps(slot, caps) != kCodeNoDevice;
}

void ListDevices(const httplib::Request&, httplib::Response& response) {
  std::lock_guard<std::mutex> hold(DeviceLock());
  GetDevices();  // picks up devices plugged in since the last look
  nlohmann::json devices = nlohmann::json::array();
  for (uint32_t slot = 0; slot < TRAVIX_DEVICE_SLOT_COUNT; ++slot)
    if (SlotHeld(slot)) devices.push_back(SlotRow(slot));
  SendJson(response, {{"devices", devices}});
}

nlohmann::json Capabilities(const TTravixCapabilities& d) {
  return {{"dio_bytes", d.DIOBytes},              {"direction_bits", d.DIODirectionBits},
          {"tristate_bits", d.DIOTristateBits},   {"counter_blocks", d.CounterBlocks},
          {"counter_clock_hz", d.CounterClockHz}, {"adc_block", bool(d.Features & TRAVIX_FEATURE_ADC_BULK)},
          {"adc_channels", d.ADCMuxChannels},     {"immediate_adcs", d.ImmediateADCs},
          {"immediate_dacs", d.ImmediateDACs},    {"dac_stream", bool(d.Features & TRAVIX_FEATURE_DAC_STREAM)},
          {"flash_sectors", d.FlashSectors}};
}

// The families the page shows a tab for.
nlohmann::json Families(const TTravixCapabilities& d) {
  nlohmann::json families = {"identity"};
  if (d.DIOBytes) families.push_back("dio");
  if (d.CounterBlocks) families.push_back("counters");
  if ((d.Features & TRAVIX_FEATURE_ADC_BULK) || d.ImmediateADCs) families.push_back("adc");
  if (d.ImmediateDACs) families.push_back("dac");
  families.push_back("defaults");  // firmware without them answers 50, which the tab shows
  return families;
}

void Identity(const httplib::Request& request, httplib::Response& response) {
  uint32_t slot = 0;
  if (!SlotOf(request, response, slot)) return;
  std::lock_guard<std::mutex> hold(DeviceLock());
  uint32_t pid = 0;
  if (uint32_t code = QueryDeviceInfo(slot, &pid, nullptr, nullptr, nullptr, nullptr))
    return SendError(response, StatusOf(code), code);
  TTravixCapabilities d;
  if (uint32_t code = QueryCaps(slot, d)) return SendError(response, StatusOf(code), code);
  SendJson(response, {{"slot", slot},
                      {"pid", pid},
                      {"name", DeviceName(slot)},
                      {"serial", Serial(slot)},
                      {"driver", d.DriverPath == TRAVIX_DRIVER_PATH_CYUSB ? "CyUSB" : "WinUSB"},
                      {"capabilities", Capabilities(d)},
                      {"families", Families(d)}});
}

}  // namespace

void AddDeviceRoutes(httplib::Server& server) {
  server.Get("/api/devices", ListDevices);
  server.Get(R"(/api/devices/([0-9]{1,3}))", Identity);
}

}  // namespace travix::cli::panel
