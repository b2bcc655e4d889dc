// travix panel: serves the page and the API until Ctrl-C.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <thread>

#include "panel.h"

extern char** environ;

namespace travix::cli::panel {

namespace {

bool IsLoopback(const std::string& address) { return address == "127.0.0.1" || address == "localhost"; }

// Answers go out as a header write and a body write: without TCP_NODELAY the second waits
// for the browser's delayed acknowledgement, tens of milliseconds a poll. Accepted sockets
// inherit the option from the listening one.
void NoDelay(httplib::Server& server) {
  server.set_socket_options([](socket_t sock) {
    httplib::default_socket_options(sock);
    int yes = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
  });
}

struct TRefusal {
  int Status;
  uint32_t Code;
  const char* Text;
};
// What httplib refuses by itself, each status with the error shape and its own reason.
constexpr TRefusal kRefusals[] = {
    {400, 87, "malformed request"},         {404, 2, "no such route"},  {405, 1, "method not allowed"},
    {413, 24, "request body too large"},    {414, 24, "URI too long"},  {416, 87, "range not satisfiable"},
};

void SendRefusal(httplib::Response& response) {
  for (const TRefusal& row : kRefusals)
    if (row.Status == response.status) return SendError(response, row.Status, row.Code, row.Text);
  SendError(response, response.status, 1, "request refused");
}

// Bodies are read by the POST routes only, each up to kMostBody (errors.cpp's Post). A declared
// length past that is refused before a byte of it is read, and the methods whose bodies httplib
// would read whole (PUT, PATCH, DELETE) are not served.
bool AcceptableRequest(const httplib::Request& request, httplib::Response& response) {
  bool bPost = request.method == "POST";
  if (!bPost && request.method != "GET" && request.method != "HEAD")
    return SendError(response, 405, 1, "method not allowed: the panel takes GET and POST"), false;
  std::string length = request.get_header_value("Content-Length");
  if (length.find_first_not_of("0123456789") != std::string::npos)
    return SendError(response, 400, 87, "Content-Length must be a number"), false;
  uint64_t declared = length.empty() ? 0 : length.size() > 9 ? UINT64_MAX : std::stoull(length);
  if (declared > kMostBody) return SendError(response, 413, 24, "request body too large (at most 1 MiB)"), false;
  // A request with neither a length nor chunks has no body; httplib would read one until the
  // connection ends.
  if (bPost && length.empty() && !request.has_header("Transfer-Encoding"))
    const_cast<httplib::Request&>(request).headers.emplace("Content-Length", "0");
  // A GET's body is never read: what follows it on the connection is no request.
  if (!bPost && (declared || request.has_header("Transfer-Encoding"))) CloseAfterAnswer(request);
  return true;
}

// Every request passes the guard first; what no route takes gets the error shape too.
void Guard(httplib::Server& server, const TServed& served) {
  server.set_pre_routing_handler([&served](const httplib::Request& request, httplib::Response& response) {
    // Answers are served plain: on the loopback, compressing every poll costs more CPU than
    // it saves. The server owns the request, so dropping the browser's offer here is safe.
    const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
    if (Admit(served, request, response) && AcceptableRequest(request, response)) return httplib::Server::HandlerResponse::Unhandled;
    CloseAfterAnswer(request);  // a refused request's body is never read
    return httplib::Server::HandlerResponse::Handled;
  });
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& response) {
        if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        SendRefusal(response);
        return httplib::Server::HandlerResponse::Handled;
      }));
  server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
    SendError(response, 500, 1359, "the panel failed on this request");
  });
  server.set_payload_max_length(kMostBody);
}

// Ctrl-C and a polite kill stop the server; a thread waits for them, so no handler runs in a
// signal context.
std::thread StopOnSignals(TPanelServer& server) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);  // the panel's own wake-up when it ends for another reason
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return std::thread([&server, signals] {
    int caught = 0;
    sigwait(&signals, &caught);
    server.Stop();
  });
}

void OpenBrowser(const std::string& url) {
  pid_t child = 0;
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
    std::fprintf(stderr, "travix panel: cannot start xdg-open; open the URL yourself\n");
}

}  // namespace

int RunPanel(const TPanelOptions& options) {
  TServed served;
  served.Token = NewToken();
  if (served.Token.empty()) return std::fprintf(stderr, "travix panel: cannot read /dev/urandom for a token\n"), 1;
  TPanelServer server;
  NoDelay(server);
  Guard(server, served);
  AddAssetRoutes(server);
  AddDeviceRoutes(server);
  AddDioRoutes(server);
  AddCounterRoutes(server);
  AddAnalogRoutes(server);
  AddMemoryRoutes(server);
  AddWaveRoutes(server);
  AddFirmwareRoutes(server);
  AddLiveRoutes(server, options.bSimulated);
  if (options.bSimulated) AddSimulatorRoutes(server);
  RefuseOtherPosts(server);
  int port = options.Port ? (server.bind_to_port(options.Listen, options.Port) ? options.Port : -1)
                          : server.bind_to_any_port(options.Listen);
  if (port <= 0) return std::fprintf(stderr, "travix panel: cannot listen on %s port %u\n", options.Listen.c_str(), options.Port), 1;
  served.HostPort = options.Listen + ":" + std::to_string(port);
  if (!IsLoopback(options.Listen))
    std::fprintf(stderr, "travix panel: WARNING: listening on %s: anyone who can reach it and has the URL drives the devices\n",
                 options.Listen.c_str());
  std::string url = "http://" + served.HostPort + "/?token=" + served.Token;
  std::printf("travix panel: %s\n(Ctrl-C ends it)\n", url.c_str());
  std::fflush(stdout);
  std::thread waiter = StopOnSignals(server);
  if (options.bOpen) OpenBrowser(url);
  bool bServed = server.Serve();
  pthread_kill(waiter.native_handle(), SIGUSR1);
  waiter.join();
  StopAllLive();
  StopAllWaves();
  if (!bServed) return std::fprintf(stderr, "travix panel: the listening socket failed\n"), 1;
  return 0;
}

}  // namespace travix::cli::panel
