// Analog input and output:
//   GET  /api/devices/{slot}/adc           the scan's channels and each channel's range
//   POST /api/devices/{slot}/adc/range     {"channel", "code" 0-7, "differential": bool}
//   GET  /api/devices/{slot}/adc/scan      one scan in volts
//   POST /api/devices/{slot}/dac           {"channel", "value" 0-65535}
#include <vector>

#include "../cli.h"
#include "panel.h"
#include "travix/travix.h"

namespace travix::cli::panel {

namespace {

// Answers the page's requests to read analog input ranges, change one, take a scan in volts or set
// an analog output. Each handler takes the slot from the URL and checks body fields, if it has
// any, before it takes DeviceLock, then holds the lock until its answer is built, so calls from
// other handlers cannot fall between its own. A nonzero library code ends the handler through
// StatusOf and SendError. ReadAdc and Scan share ScanChannels, so both list channels in the same
// order.
constexpr uint32_t kMaxChannels = 256;

// The mask drops bit 3, which ReadAdc reports as the differential flag, and keeps the index inside
// the table: code 9 gives entry 1, "-10 to +10 V".
const char* SpanOf(uint8_t code) {
  static const char* const kSpans[] = {"0 to +10 V", "-10 to +10 V", "0 to +5 V", "-5 to +5 V",
                                       "0 to +2 V",  "-2 to +2 V",   "0 to +1 V", "-1 to +1 V"};
  return kSpans[code & 7];
}

// The channels a scan covers: the block's limits, or the immediate channels.
std::vector<uint32_t> ScanChannels(const TTravixCapabilities& d, const TScanShape& shape) {
  std::vector<uint32_t> channels;
  if (!(d.Features & TRAVIX_FEATURE_ADC_BULK)) {
    for (uint32_t c = 0; c < d.ImmediateADCs; ++c) channels.push_back(c);
    return channels;
  }
  // The block wraps past the last mux channel: First 14, Width 4 and MuxChannels 16 give 14, 15,
  // 0, 1.
  for (uint32_t w = 0; w < shape.Width; ++w) channels.push_back((shape.First + w) % shape.MuxChannels);
  return channels;
}

void ReadAdc(const httplib::Request& request, httplib::Response& response) {
  uint32_t slot = 0;
  if (!SlotOf(request, response, slot)) return;
  std::lock_guard<std::mutex> hold(DeviceLock());
  // With null for every output, only the result code matters here: a slot that fails is answered
  // before its capabilities are read.
  if (uint32_t code = QueryDeviceInfo(slot, nullptr, nullptr, nullptr, nullptr, nullptr))
    return SendError(response, StatusOf(code), code);
  TTravixCapabilities d;
  if (uint32_t code = QueryCaps(slot, d)) return SendError(response, StatusOf(code), code);
  bool bBlock = d.Features & TRAVIX_FEATURE_ADC_BULK;
  if (!bBlock && !d.ImmediateADCs) return SendError(response, 501, 1349, "no analog inputs");
  TScanShape shape = ReadScanShape(slot);
  // Stays an empty array for a device with immediate channels only, so the page gets the field
  // either way.
  nlohmann::json ranges = nlohmann::json::array();
  if (bBlock)
    for (uint32_t i = 0; i < 16; ++i)
      ranges.push_back({{"position", i}, {"code", shape.RangeCodes[i]}, {"span", SpanOf(shape.RangeCodes[i])},
                        {"differential", bool(shape.RangeCodes[i] & 8)}});
  SendJson(response, {{"block", bBlock}, {"channels", ScanChannels(d, shape)},
                      {"mux_channels", d.ADCMuxChannels}, {"ranges", ranges}});
}

void SetRange(const httplib::Request& request, httplib::Response& response) {
  uint32_t slot = 0;
  nlohmann::json body;
  if (!SlotOf(request, response, slot) || !ReadBody(request, response, body)) return;
  uint32_t channel = 0, code = 0;
  // Keeps single-ended as the default, since FlagField leaves the value alone when the field is
  // absent.
  bool bDifferential = false;
  if (!WholeField(body, "channel", {0, 255}, channel, response) || !WholeField(body, "code", {0, 7}, code, response) ||
      !FlagField(body, "differential", bDifferential, response))
    return;
  std::lock_guard<std::mutex> hold(DeviceLock());
  if (uint32_t result = ADC_Range1(slot, channel, uint8_t(code), bDifferential))
    return SendError(response, StatusOf(result), result);
  SendJson(response, {{"ok", true}});
}

void Scan(const httplib::Request& request, httplib::Response& response) {
  uint32_t slot = 0;
  if (!SlotOf(request, response, slot)) return;
  std::lock_guard<std::mutex> hold(DeviceLock());
  std::vector<double> volts(kMaxChannels);
  if (uint32_t code = ADC_GetScanV(slot, volts.data())) return SendError(response, StatusOf(code), code);
  TTravixCapabilities caps;
  if (uint32_t code = QueryCaps(slot, caps)) return SendError(response, StatusOf(code), code);
  std::vector<uint32_t> channels = ScanChannels(caps, ReadScanShape(slot));
  nlohmann::json values = nlohmann::json::array();
  // The volts are indexed by channel number, not by place in the scan, so channels 14, 15, 0 pick
  // volts[14], volts[15], volts[0], and values[i] belongs to channels[i].
  for (uint32_t c : channels) values.push_back(volts[c]);
  SendJson(response, {{"unit", "volts"}, {"channels", channels}, {"values", values}});
}

void SetDac(const httplib::Request& request, httplib::Response& response) {
  uint32_t slot = 0;
  nlohmann::json body;
  if (!SlotOf(request, response, slot) || !ReadBody(request, response, body)) return;
  uint32_t channel = 0, value = 0;
  // Both spans end at 0xFFFF so that the 16-bit casts below lose nothing; 65536 would otherwise
  // become 0.
  if (!WholeField(body, "channel", {0, 0xFFFF}, channel, response) || !WholeField(body, "value", {0, 0xFFFF}, value, response))
    return;
  std::lock_guard<std::mutex> hold(DeviceLock());
  if (uint32_t code = DACDirect(slot, uint16_t(channel), uint16_t(value)))
    return SendError(response, StatusOf(code), code);
  SendJson(response, {{"ok", true}});
}

}  // namespace

// Each pattern starts with kSlot because SlotOf reads the slot from the route's first match.
void AddAnalogRoutes(httplib::Server& server) {
  server.Get(std::string(kSlot) + "/adc", ReadAdc);
  Post(server, std::string(kSlot) + "/adc/range", SetRange);
  server.Get(std::string(kSlot) + "/adc/scan", Scan);
  Post(server, std::string(kSlot) + "/dac", SetDac);
}

}  // namespace travix::cli::panel
