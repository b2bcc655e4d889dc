// The waveform generator of the analog-output tab: a thread of the panel computes a sine, square
// or ramp and queues it on the library's DAC stream as fast as the device plays it.
//   POST /api/devices/{slot}/dac/wave/start  {"shape": "sine"|"square"|"ramp", "hz", "amplitude",
//                                             "offset" (counts of the 12-bit stream), "channels" 1-8,
//                                             "rate" (points per second, optional)}
//   POST /api/devices/{slot}/dac/wave/stop
//   GET  /api/devices/{slot}/dac/wave         running, the settings, points queued, the error that stopped it
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <memory>
#include <thread>
#include <vector>

#include "../cli.h"
#include "panel.h"
#include "travix/travix.h"

namespace travix::cli::panel {

namespace {

constexpr const char* kWave = R"(/api/devices/([0-9]{1,3})/dac/wave)";
constexpr double kLeadSeconds = 0.25;  // queued ahead of what the device has played
constexpr uint32_t kFramePoints = 1024;
constexpr double kMostCount = 4095;  // the stream keeps 12 bits a sample

using TClock = std::chrono::steady_clock;

struct TShape {
  const char* Name;
  double (*At)(double phase);  // one period over phase 0 to 1, values -1 to 1
};
constexpr TShape kShapes[] = {
    {"sine", [](double p) { return std::sin(2 * std::numbers::pi * p); }},
    {"square", [](double p) { return p < 0.5 ? 1.0 : -1.0; }},
    {"ramp", [](double p) { return 2 * p - 1; }},
};

struct TWave {
  uint32_t Slot = 0;
  const TShape* Shape = nullptr;
  double Hz = 0, Amplitude = 0, Offset = 0, Rate = 0;
  uint32_t Channels = 1;
  std::atomic<bool> bStop{false}, bRunning{true};
  std::atomic<uint32_t> Error{0};
  std::atomic<uint64_t> Points{0};
  std::thread Player;
};

std::array<std::unique_ptr<TWave>, TRAVIX_DEVICE_SLOT_COUNT> gWaves;
std::mutex gWaveLock;  // the routes; never held by a player

// Points `first` onwards, every channel the same sample.
void Fill(const TWave& w, uint64_t first, uint32_t points, std::vector<uint16_t>& frame) {
  frame.resize(size_t(points) * w.Channels);
  for (uint32_t k = 0; k < points; ++k) {
    double cycles = double(first + k) * w.Hz / w.Rate;
    double count = std::clamp(w.Offset + w.Amplitude * w.Shape->At(cycles - std::floor(cycles)), 0.0, kMostCount);
    std::fill_n(frame.begin() + size_t(k) * w.Channels, w.Channels, uint16_t(std::lround(count)));
  }
}

// Queues up to the lead; 0 or the code that stops the wave.
uint32_t QueueAhead(TWave& w, TClock::time_point start, std::vector<uint16_t>& frame) {
  double played = std::chrono::duration<double>(TClock::now() - start).count() * w.Rate;
  uint64_t wanted = uint64_t(played + kLeadSeconds * w.Rate), made = w.Points.load();
  while (made < wanted && !w.bStop.load()) {
    uint32_t points = uint32_t(std::min<uint64_t>(wanted - made, kFramePoints));
    Fill(w, made, points, frame);
    uint32_t code = DACOutputFrame(w.Slot, points, frame.data());
    if (code == 21) return 0;  // the device is behind: its blocks wait, try again later
    if (code) return code;
    w.Points = made += points;
  }
  return 0;
}

void Play(TWave& w) {
  std::vector<uint16_t> frame;
  TClock::time_point start = TClock::now();
  uint32_t code = QueueAhead(w, start, frame);
  // A short lead does not reach the block that starts the clock by itself.
  if (!code && (code = DACOutputStart(w.Slot)) == 183) code = 0;
  while (!code && !w.bStop.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    code = QueueAhead(w, start, frame);
  }
  uint32_t closed = DACOutputCloseNoEnd(w.Slot, 0);
  w.Error = code ? code : closed;
  w.bRunning = false;
}

void StopWave(uint32_t slot) {
  std::unique_ptr<TWave> w = std::move(gWaves[slot]);
  if (!w) return;
  w->bStop = true;
  w->Player.join();
}

// The body's settings; false (and a 400 naming the field sent) for one out of range.
bool Settings(const nlohmann::json& body, TWave& w, httplib::Response& response) {
  const nlohmann::json shape = body.value("shape", nlohmann::json());
  for (const TShape& s : kShapes)
    if (shape.is_string() && shape.get<std::string>() == s.Name) w.Shape = &s;
  if (!w.Shape) return SendError(response, 400, 87, "\"shape\" must be sine, square or ramp"), false;
  w.Amplitude = 2000;
  w.Offset = 2048;
  w.Rate = 0;
  if (!RealField(body, "hz", {.Low = 1e-3, .High = 1e6}, w.Hz, response) ||
      !RealField(body, "amplitude", {.Low = 0, .High = 2048, .bOptional = true}, w.Amplitude, response) ||
      !RealField(body, "offset", {.Low = 0, .High = kMostCount, .bOptional = true}, w.Offset, response) ||
      !WholeField(body, "channels", {.Least = 1, .Most = 8, .bOptional = true}, w.Channels, response) ||
      !RealField(body, "rate", {.Low = 0, .High = 1e8, .bOptional = true}, w.Rate, response))
    return false;
  if (!body.contains("rate")) w.Rate = std::clamp(w.Hz * 100, 1000.0, 100000.0);
  return true;
}

nlohmann::json Describe(const TWave& w) {
  uint32_t error = w.Error.load();
  return {{"running", w.bRunning.load()},
          {"shape", w.Shape->Name},
          {"hz", w.Hz},
          {"amplitude", w.Amplitude},
          {"offset", w.Offset},
          {"channels", w.Channels},
          {"rate", w.Rate},
          {"points", w.Points.load()},
          {"error", error ? nlohmann::json{{"code", error}, {"text", ResultText(error)}} : nlohmann::json()}};
}

void StartWaveRoute(const httplib::Request& request, httplib::Response& response) {
  uint32_t slot = 0;
  nlohmann::json body;
  auto w = std::make_unique<TWave>();
  if (!SlotOf(request, response, slot) || !ReadBody(request, response, body) || !Settings(body, *w, response)) return;
  std::lock_guard<std::mutex> waves(gWaveLock);
  StopWave(slot);  // a new start replaces the wave playing
  w->Slot = slot;
  std::lock_guard<std::mutex> hold(DeviceLock());
  uint32_t code = DACOutputOpen(slot, &w->Rate);
  if (!code && (code = DACOutputSetCount(slot, w->Channels)) != 0) DACOutputCloseNoEnd(slot, 0);
  if (code) return SendError(response, StatusOf(code), code);
  w->Player = std::thread(Play, std::ref(*w));
  pthread_setname_np(w->Player.native_handle(), "panel-wave");
  SendJson(response, Describe(*w));
  gWaves[slot] = std::move(w);
}

void StopWaveRoute(const httplib::Request& request, httplib::Response& response) {
  uint32_t slot = 0;
  if (!SlotOf(request, response, slot)) return;
  std::lock_guard<std::mutex> waves(gWaveLock);
  if (!gWaves[slot]) return SendError(response, 409, 38, "no wave plays");
  StopWave(slot);
  SendJson(response, {{"ok", true}});
}

void ReadRoute(const httplib::Request& request, httplib::Response& response) {
  uint32_t slot = 0;
  if (!SlotOf(request, response, slot)) return;
  std::lock_guard<std::mutex> waves(gWaveLock);
  if (!gWaves[slot]) return SendJson(response, {{"running", false}, {"error", nullptr}});
  SendJson(response, Describe(*gWaves[slot]));
}

}  // namespace

void StopAllWaves() {
  std::lock_guard<std::mutex> waves(gWaveLock);
  for (uint32_t slot = 0; slot < gWaves.size(); ++slot) StopWave(slot);
}

void AddWaveRoutes(httplib::Server& server) {
  Post(server, std::string(kWave) + "/start", StartWaveRoute);
  Post(server, std::string(kWave) + "/stop", StopWaveRoute);
  server.Get(kWave, ReadRoute);
}

}  // namespace travix::cli::panel
