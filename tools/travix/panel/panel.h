// travix panel: a local web page that drives the devices through the library's C interface.
//
// One HTTP server on the loopback address: every request carries the token printed with the
// URL, Host and Origin must name the served address (no DNS rebinding, no cross-site calls),
// and whatever changes a device is POST only. The page is built into the tool.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace travix::cli::panel {

struct TPanelOptions {
  uint16_t Port = 0;                 // 0: any free port
  std::string Listen = "127.0.0.1";  // the address served; another only when asked for
  bool bOpen = false;                // start the desktop's browser on the URL
  bool bSimulated = false;           // --simulate given: the simulator's controls are offered
};

// ---- security.cpp ----
// 128 random bits from /dev/urandom as 32 hex digits; empty when they cannot be read.
std::string NewToken();
// Equal strings, compared in time that does not depend on where they differ.
bool SameSecret(std::string_view given, std::string_view wanted);
// The served origin's parts: what Host and Origin must say.
struct TServed {
  std::string Token;
  std::string HostPort;  // "127.0.0.1:8080"
};
// Refuses a request (sets the response and returns false) without the token or with a foreign
// Host or Origin.
bool Admit(const TServed& served, const httplib::Request& request, httplib::Response& response);

// ---- errors.cpp ----
// Every failure: an HTTP status and {"code": N, "text": "..."} with the library's text.
void SendError(httplib::Response& response, int status, uint32_t code, const std::string& text = "");
// The HTTP status a library code is answered with.
int StatusOf(uint32_t code);
void SendJson(httplib::Response& response, const nlohmann::json& body);

// ---- routes ----
// The most a request body may hold, however it is framed.
constexpr size_t kMostBody = size_t(1) << 20;
// State-changing routes: POST only; a GET on them is answered 405. The body reaches the handler
// read whole, or the request is answered 413 when it goes past kMostBody.
using THandler = std::function<void(const httplib::Request&, httplib::Response&)>;
void Post(httplib::Server& server, const std::string& pattern, THandler handler);
// After every route: a POST to no route is answered 404 without its body being read.
void RefuseOtherPosts(httplib::Server& server);

void AddDeviceRoutes(httplib::Server& server);   // routes_devices.cpp: list, identity
void AddDioRoutes(httplib::Server& server);      // routes_io.cpp: digital I/O
void AddCounterRoutes(httplib::Server& server);  // routes_io.cpp: counters
void AddAnalogRoutes(httplib::Server& server);   // routes_analog.cpp: ADC ranges and scan, DAC
void AddMemoryRoutes(httplib::Server& server);   // routes_memory.cpp: EEPROM user area, power-on defaults
void AddLiveRoutes(httplib::Server& server, bool bSimulated);  // live.cpp: continuous ADC
void StopAllLive();                                            // live.cpp: before the panel ends
void AddWaveRoutes(httplib::Server& server);                   // routes_wave.cpp: DAC stream waveforms
void AddFirmwareRoutes(httplib::Server& server);               // routes_firmware.cpp: devices waiting for firmware
void StopAllWaves();                                           // routes_wave.cpp: before the panel ends
void AddSimulatorRoutes(httplib::Server& server);              // routes_sim.cpp
void AddAssetRoutes(httplib::Server& server);                  // assets.cpp: the page

// ---- server.cpp ----
int RunPanel(const TPanelOptions& options);

// ---- connections.cpp ----
// An httplib server whose connections are accepted by one thread, the door, that reads each
// request's header itself: a connection reaches the handler threads only with a whole header,
// so connections that send little or nothing cannot hold them. A header must arrive whole
// within a few seconds and a few KiB; the door keeps a bounded number of such connections,
// dropping the longest waiting one first.
class TPanelServer : public httplib::Server {
 public:
  TPanelServer();
  ~TPanelServer() override;
  // Serves on the bound socket until Stop(); false when the socket could not be served.
  bool Serve();
  // From any thread: the door and the handler threads end once the requests being answered are.
  void Stop();

 private:
  struct TDoor;
  std::unique_ptr<TDoor> Door;
};
// The request's connection closes after its answer (which says so): what follows of a refused
// request, such as the rest of its body, is never read.
void CloseAfterAnswer(const httplib::Request& request);

// Device calls from the server's threads take turns: the library serialises per device, but a
// read-modify-write of the page (configure, then read back) must not interleave with another.
std::mutex& DeviceLock();

// A library call's result: the body on success, the error shape otherwise.
void Answer(httplib::Response& response, uint32_t code, const nlohmann::json& body);
// Parses a request's JSON body; false (and a 400 sent) when it is not a JSON object. A field whose
// value is no JSON (NaN, an infinity, a number past a double's range) is named.
bool ReadBody(const httplib::Request& request, httplib::Response& response, nlohmann::json& body);
// Fields of a body. Each gives false (and sends a 400 naming the field) when the field is missing,
// of another type or out of its span; an optional field that is absent leaves `value` alone.
struct TWholeSpan {
  uint64_t Least = 0, Most = 0;
  bool bOptional = false;
};
bool WholeField(const nlohmann::json& body, const char* name, TWholeSpan span, uint32_t& value, httplib::Response& response);
struct TRealSpan {
  double Low = -HUGE_VAL, High = HUGE_VAL;  // unbounded: any finite number
  bool bAboveLow = false;                   // Low itself is refused
  bool bOptional = false;
};
bool RealField(const nlohmann::json& body, const char* name, TRealSpan span, double& value, httplib::Response& response);
// true or false; absent: `value` is left alone.
bool FlagField(const nlohmann::json& body, const char* name, bool& value, httplib::Response& response);
// The routes of one device start with this; its first match is the slot.
inline constexpr const char* kSlot = R"(/api/devices/([0-9]{1,3}))";
// The slot in a route's first match; false (and an error sent) for a slot out of range.
bool SlotOf(const httplib::Request& request, httplib::Response& response, uint32_t& slot);

}  // namespace travix::cli::panel
