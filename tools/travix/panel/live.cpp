// The live chart's data: a continuous acquisition whose callback only copies into a bounded
// queue, a drain thread that turns the samples into min/max buckets, and three routes:
//   POST /api/devices/{slot}/adc/live/start  {"rate": scans per second, "channels": 1-16}
//   POST /api/devices/{slot}/adc/live/stop
//   GET  /api/devices/{slot}/adc/live/data?since=SEQ   buckets after SEQ, rate, pool, lost
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>

#include "../cli.h"
#include "live_decimator.h"
#include "live_queue.h"
#include "panel.h"
#include "travix/travix.h"

namespace travix::cli::panel {

void PrepareSimulatedStream(uint32_t slot, uint32_t scanSamples, double scanRate);  // routes_sim.cpp

namespace {

constexpr const char* kLive = R"(/api/devices/([0-9]{1,3})/adc/live)";
constexpr double kBucketsPerSecond = 200;  // the page redraws at most this often per bucket
constexpr size_t kKeptBuckets = 4000;      // 20 s at full speed: what a slow poll may still fetch
constexpr size_t kQueueSamples = 1u << 22; // 4 s of a 1 MS/s stream

using TClock = std::chrono::steady_clock;

struct TLive {
  uint32_t Slot = 0;
  TScanShape Shape;
  double Rate = 0;  // scans per second achieved
  TSampleQueue Queue{kQueueSamples};
  std::atomic<uint64_t> LostSamples{0}, NewBuffers{0};
  std::mutex BucketLock;  // the drain thread and the data route; never the callback
  std::unique_ptr<TDecimator> Buckets;
  std::atomic<bool> bDraining{true};
  std::thread Drainer;
  TClock::time_point Started = TClock::now();
};

// One live acquisition a slot; the callback finds its own by the context (the slot).
std::array<std::atomic<TLive*>, TRAVIX_DEVICE_SLOT_COUNT> gLive{};
std::mutex gLiveLock;  // start and stop

void OnSamples(uint16_t* pBuf, uint32_t BufSize, uint32_t Flags, uint32_t Context) {
  TLive* live = Context < gLive.size() ? gLive[Context].load(std::memory_order_acquire) : nullptr;
  if (!live || (Flags & TRAVIX_CONT_FINAL)) return;
  if (Flags & TRAVIX_CONT_NEW_BUFFER) live->NewBuffers.fetch_add(1, std::memory_order_relaxed);
  if (!live->Queue.Put(pBuf, BufSize / 2)) live->LostSamples.fetch_add(BufSize / 2, std::memory_order_relaxed);
}

void Drain(TLive& live) {
  while (live.bDraining.load()) {
    size_t taken;
    {
      std::lock_guard<std::mutex> hold(live.BucketLock);
      taken = live.Queue.Drain([&](const uint16_t* samples, size_t count) { live.Buckets->Add(samples, count); });
    }
    if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<TDecimator::TScale> Scales(const TScanShape& shape) {
  std::vector<TDecimator::TScale> scales;
  for (uint32_t column = 0; column < shape.Samples(); ++column) {
    double low = shape.Volts(column, 0), high = shape.Volts(column, 65535);
    scales.push_back({float(low), float((high - low) / 65535)});
  }
  return scales;
}

// Whole scans a buffer (so the queue drops whole scans), about a twentieth of a second each.
uint32_t BufferBytes(const TScanShape& shape, double rate) {
  uint32_t unit = 512 * shape.Samples();
  double wanted = rate * shape.Samples() * 2 / 20;
  uint32_t units = wanted <= unit ? 1 : uint32_t(std::min(wanted, double(1u << 20)) / unit);
  return unit * (units ? units : 1);
}

uint32_t StopLive(uint32_t slot, uint32_t& status) {
  TLive* live = gLive[slot].load();
  if (!live) return 38;
  uint32_t code = ADC_BulkContinuousEnd(slot, &status);
  live->bDraining = false;
  live->Drainer.join();
  gLive[slot] = nullptr;
  // After 0 or a device that left, the end has made the final callback and nothing can reach
  // the stream any more. After another failure the device may still be streaming into the
  // callback: the stream's memory is kept rather than freed under it.
  if (code == 0 || code == 1617 || code == 1167) delete live;
  return code;
}

struct TStartArgs {
  double Rate = 0;
  uint32_t Channels = 0;
};

bool StartArgs(const httplib::Request& request, httplib::Response& response, TStartArgs& args) {
  nlohmann::json body;
  if (!ReadBody(request, response, body)) return false;
  return RealField(body, "rate", {.Low = 0, .High = 1e6, .bAboveLow = true}, args.Rate, response) &&
         WholeField(body, "channels", {1, 16}, args.Channels, response);
}

uint32_t Start(uint32_t slot, const TStartArgs& args, bool bSimulated, TLive*& started) {
  // The chart's scan: channels 0 to N-1, one conversion each, so a trace is a channel.
  if (uint32_t code = ADC_SetScanLimits(slot, 0, args.Channels - 1)) return code;
  if (uint32_t code = ADC_SetOversample(slot, 0)) return code;
  auto live = std::make_unique<TLive>();
  live->Slot = slot;
  live->Shape = ReadScanShape(slot);
  double rate = args.Rate;
  uint32_t scansPerBucket = uint32_t(std::max(1.0, std::round(rate / kBucketsPerSecond)));
  live->Buckets = std::make_unique<TDecimator>(Scales(live->Shape), scansPerBucket, kKeptBuckets);
  if (bSimulated) PrepareSimulatedStream(slot, live->Shape.Samples(), rate);
  gLive[slot] = live.get();
  uint32_t code = ADC_BulkContinuousCallbackStartClocked(slot, BufferBytes(live->Shape, rate), 16, slot, OnSamples, &rate);
  if (code) return gLive[slot] = nullptr, code;
  live->Rate = rate;
  live->Drainer = std::thread(Drain, std::ref(*live));
  pthread_setname_np(live->Drainer.native_handle(), "panel-drain");  // seen in top -H
  started = live.release();
  return 0;
}

nlohmann::json Columns(const TScanShape& shape) {
  nlohmann::json columns = nlohmann::json::array();
  for (uint32_t column = 0; column < shape.Samples(); ++column)
    columns.push_back({{"channel", shape.Channel(column)}, {"low", shape.Volts(column, 0)}, {"high", shape.Volts(column, 65535)}});
  return columns;
}

void StartLiveRoute(const httplib::Request& request, httplib::Response& response, bool bSimulated) {
  uint32_t slot = 0;
  TStartArgs args;
  if (!SlotOf(request, response, slot) || !StartArgs(request, response, args)) return;
  std::lock_guard<std::mutex> live(gLiveLock);
  std::lock_guard<std::mutex> hold(DeviceLock());
  uint32_t status = 0;
  if (gLive[slot].load()) StopLive(slot, status);  // a new start replaces the running one
  TLive* started = nullptr;
  if (uint32_t code = Start(slot, args, bSimulated, started)) return SendError(response, StatusOf(code), code);
  SendJson(response, {{"rate", started->Rate}, {"columns", Columns(started->Shape)}});
}

void StopLiveRoute(const httplib::Request& request, httplib::Response& response) {
  uint32_t slot = 0, status = 0;
  if (!SlotOf(request, response, slot)) return;
  std::lock_guard<std::mutex> live(gLiveLock);
  std::lock_guard<std::mutex> hold(DeviceLock());
  uint32_t code = StopLive(slot, status);
  if (code) return SendError(response, StatusOf(code), code, code == 38 ? "no live acquisition runs" : "");
  if (status) return SendError(response, StatusOf(status), status, "the acquisition had ended with this error");
  SendJson(response, {{"ok", true}});
}

nlohmann::json Stats(TLive& live, uint64_t scans) {
  uint32_t blank = 0, accessing = 0, filled = 0;
  bool bRunning = ADC_BulkContinuousDebug(live.Slot, &blank, &accessing, &filled) == 0;
  double seconds = std::chrono::duration<double>(TClock::now() - live.Started).count();
  return {{"running", bRunning},
          {"rate", live.Rate},
          {"samples_per_second", seconds > 0 ? double(scans) * live.Shape.Samples() / seconds : 0.0},
          {"pool", blank + accessing + filled},
          {"new_buffers", live.NewBuffers.load()},
          {"lost", live.LostSamples.load()}};
}

// Tenths of a millivolt: all a chart can show, and a third of the digits of a float.
nlohmann::json Rounded(const std::vector<float>& values) {
  nlohmann::json list = nlohmann::json::array();
  for (float v : values) list.push_back(std::round(double(v) * 1e4) / 1e4);
  return list;
}

// A bucket's sequence number: decimal digits only.
bool SinceOf(const std::string& text, uint64_t& since) {
  errno = 0;
  since = std::strtoull(text.c_str(), nullptr, 10);
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos && errno == 0;
}

void DataRoute(const httplib::Request& request, httplib::Response& response) {
  uint32_t slot = 0;
  if (!SlotOf(request, response, slot)) return;
  uint64_t since = 0;
  if (request.has_param("since") && !SinceOf(request.get_param_value("since"), since))
    return SendError(response, 400, 87, "\"since\" must be a whole number");
  std::lock_guard<std::mutex> live(gLiveLock);  // keeps a stop from freeing it meanwhile
  TLive* running = gLive[slot].load();
  if (!running) return SendError(response, 409, 38, "no live acquisition runs");
  nlohmann::json buckets = nlohmann::json::array();
  uint64_t last, scans;
  {
    std::lock_guard<std::mutex> hold(running->BucketLock);
    for (const TDecimator::TBucket* bucket : running->Buckets->After(since, kKeptBuckets)) buckets.push_back(Rounded(bucket->MinMax));
    last = running->Buckets->LastSeq();
    scans = running->Buckets->TotalScans();
  }
  nlohmann::json body = Stats(*running, scans);
  body["seq"] = last;
  body["bucket_seconds"] = running->Rate > 0 ? std::max(1.0, std::round(running->Rate / kBucketsPerSecond)) / running->Rate : 0;
  body["columns"] = Columns(running->Shape);
  body["buckets"] = std::move(buckets);
  SendJson(response, body);
}

}  // namespace

void StopAllLive() {
  std::lock_guard<std::mutex> live(gLiveLock);
  for (uint32_t slot = 0; slot < gLive.size(); ++slot) {
    uint32_t status = 0;
    if (gLive[slot].load()) StopLive(slot, status);
  }
}

void AddLiveRoutes(httplib::Server& server, bool bSimulated) {
  Post(server, std::string(kLive) + "/start",
       [bSimulated](const httplib::Request& request, httplib::Response& response) { StartLiveRoute(request, response, bSimulated); });
  Post(server, std::string(kLive) + "/stop", StopLiveRoute);
  server.Get(std::string(kLive) + "/data", DataRoute);
}

}  // namespace travix::cli::panel
