// travix panel's connections. httplib gives every accepted connection a thread of its pool at
// once, and a thread waits there for the request's header: a few local processes that connect
// and send half a header hold every thread, and the page stops answering. Here one thread, the
// door, accepts and reads headers for all connections with poll(); the handler threads get a
// connection only once a whole header is there, and hand a kept-alive one back between requests.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

#include "panel.h"

namespace travix::cli::panel {

namespace {

using TClock = std::chrono::steady_clock;

constexpr auto kHeaderTime = std::chrono::seconds(5);  // a whole header, from the connect or the last answer
constexpr size_t kMostHeaderBytes = 16 * 1024;  // above httplib's 8 KiB request line, so its 414 still answers
constexpr size_t kMostWaiting = 256;            // connections the door keeps without a whole header
constexpr size_t kHandlerThreads = 8;
constexpr size_t kReadAhead = 4096;
constexpr int kBacklog = 128;

// Set by CloseAfterAnswer on the handler thread answering the request.
thread_local bool tCloseAfterAnswer = false;

}  // namespace

// Outside the anonymous namespace: TPanelServer::TDoor holds connections, and a type with
// linkage should not hold one without.
struct TConnection {
  int Socket = -1;
  std::string Buffer;  // read from the socket; httplib has taken the first Taken bytes
  size_t Taken = 0;
  TClock::time_point Deadline;  // for the next whole header
  size_t Answered = 0;

  explicit TConnection(int socket) : Socket(socket), Deadline(TClock::now() + kHeaderTime) {}
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;
  ~TConnection() {
    shutdown(Socket, SHUT_RDWR);
    close(Socket);
  }
  size_t Unread() const { return Buffer.size() - Taken; }
  bool HasHeader() const { return Buffer.find("\r\n\r\n", Taken) != std::string::npos; }
  // Reads what the socket holds, up to `most` bytes unread; the count read, 0 at the end, -1 on
  // an error (EAGAIN: nothing there yet).
  ssize_t Fill(size_t most) {
    Buffer.erase(0, Taken);
    Taken = 0;
    size_t room = most > Unread() ? most - Unread() : 0, had = Buffer.size();
    if (!room) return -1;
    Buffer.resize(had + room);
    ssize_t got;
    do got = recv(Socket, Buffer.data() + had, room, 0);
    while (got < 0 && errno == EINTR);
    Buffer.resize(had + size_t(std::max<ssize_t>(got, 0)));
    return got;
  }
};
using TConnectionPtr = std::unique_ptr<TConnection>;

namespace {

// Waits for the socket to be readable or writable; false on time-out.
bool WaitFor(int socket, short events, time_t seconds, time_t microseconds) {
  pollfd watched{socket, events, 0};
  int ready;
  do ready = poll(&watched, 1, int(seconds * 1000 + microseconds / 1000));
  while (ready < 0 && errno == EINTR);
  return ready > 0;
}

void AddressOf(int socket, bool bPeer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if ((bPeer ? getpeername : getsockname)(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  }
  ip = text;
}

// What httplib reads and writes a request through: the door's bytes first, then the socket.
class TConnectionStream final : public httplib::Stream {
 public:
  TConnectionStream(TConnection& connection, time_t readSeconds, time_t writeSeconds)
      : C(connection), ReadSeconds(readSeconds), WriteSeconds(writeSeconds) {}

  bool is_readable() const override { return C.Unread() || WaitFor(C.Socket, POLLIN, ReadSeconds, 0); }
  bool is_writable() const override { return WaitFor(C.Socket, POLLOUT, WriteSeconds, 0); }

  ssize_t read(char* data, size_t size) override {
    while (!C.Unread()) {
      if (!is_readable()) return -1;
      ssize_t got = C.Fill(kReadAhead);
      if (got == 0) return 0;
      if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    }
    size_t given = std::min(size, C.Unread());
    std::memcpy(data, C.Buffer.data() + C.Taken, given);
    C.Taken += given;
    return ssize_t(given);
  }

  ssize_t write(const char* data, size_t size) override {
    for (;;) {
      if (!is_writable()) return -1;
      ssize_t sent = send(C.Socket, data, size, MSG_NOSIGNAL);
      if (sent >= 0) return sent;
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { AddressOf(C.Socket, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { AddressOf(C.Socket, false, ip, port); }
  socket_t socket() const override { return C.Socket; }

 private:
  TConnection& C;
  time_t ReadSeconds, WriteSeconds;
};

// The door's own answer to a header it will not hand on: past kMostHeaderBytes.
void AnswerHeaderTooLarge(int socket) {
  static const std::string kBody = R"({"code":24,"text":"ERROR_BAD_LENGTH (24): request header too large"})";
  static const std::string kAnswer = "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: application/json\r\n"
                                     "Content-Length: " + std::to_string(kBody.size()) + "\r\nConnection: close\r\n\r\n" + kBody;
  [[maybe_unused]] ssize_t sent = send(socket, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

struct TPanelServer::TDoor {
  TPanelServer& Server;
  int Wake[2] = {-1, -1};  // a byte wakes the door: a connection came back, or the end
  std::atomic<bool> bStopping{false};
  std::vector<TConnectionPtr> Waiting;  // the door's own
  std::mutex Lock;                      // the two queues
  std::condition_variable Ready;
  std::deque<TConnectionPtr> Complete;   // a whole header: for the handler threads
  std::vector<TConnectionPtr> Returned;  // kept alive after an answer: for the door
  std::vector<std::thread> Handlers;

  explicit TDoor(TPanelServer& server) : Server(server) {
    if (pipe2(Wake, O_CLOEXEC | O_NONBLOCK) != 0) Wake[0] = Wake[1] = -1;
  }
  ~TDoor() {
    for (int end : Wake)
      if (end >= 0) ::close(end);
  }

  void WakeUp() {
    char byte = 0;
    [[maybe_unused]] ssize_t written = ::write(Wake[1], &byte, 1);
  }

  // ---- the handler threads ----
  void Handle() {
    for (;;) {
      TConnectionPtr connection;
      {
        std::unique_lock<std::mutex> hold(Lock);
        Ready.wait(hold, [this] { return bStopping.load() || !Complete.empty(); });
        if (bStopping.load()) return;
        connection = std::move(Complete.front());
        Complete.pop_front();
      }
      Answer(std::move(connection));
    }
  }

  // Answers the requests whose headers are there; a connection kept alive goes back to the door.
  void Answer(TConnectionPtr connection) {
    TConnectionStream stream(*connection, Server.read_timeout_sec_, Server.write_timeout_sec_);
    do {
      bool bLast = ++connection->Answered >= Server.keep_alive_max_count_ || bStopping.load();
      bool bClosed = false;
      tCloseAfterAnswer = false;
      if (!Server.process_request(stream, bLast, bClosed, nullptr) || bClosed || bLast || tCloseAfterAnswer) return;
      connection->Deadline = TClock::now() + kHeaderTime;
    } while (connection->HasHeader());
    std::lock_guard<std::mutex> hold(Lock);
    Returned.push_back(std::move(connection));
    WakeUp();
  }

  // ---- the door ----
  void Admit(TConnectionPtr connection) {
    if (connection->HasHeader()) {
      std::lock_guard<std::mutex> hold(Lock);
      Complete.push_back(std::move(connection));
      Ready.notify_one();
    } else {
      Waiting.push_back(std::move(connection));
    }
  }

  // Reads a waiting connection; false when it is to be closed: it ended, failed, or its header
  // goes past the limit.
  bool ReadHeader(TConnection& connection) {
    ssize_t got = connection.Fill(kMostHeaderBytes);
    if (connection.HasHeader()) return true;
    if (connection.Unread() >= kMostHeaderBytes) return AnswerHeaderTooLarge(connection.Socket), false;
    return got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
  }

  void Accept(int listener) {
    for (;;) {
      int socket = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (socket < 0) {
        // Out of descriptors: the longest waiting connection makes room, or the door waits a little.
        if ((errno == EMFILE || errno == ENFILE) && !Waiting.empty()) {
          Waiting.erase(Waiting.begin());
          continue;
        }
        if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
      }
      auto connection = std::make_unique<TConnection>(socket);
      if (ReadHeader(*connection)) Admit(std::move(connection));
    }
  }

  // One round of poll(): new connections, headers read, connections back from the handlers,
  // and what waited too long dropped.
  bool Round(int listener) {
    std::vector<pollfd> watched = {{listener, POLLIN, 0}, {Wake[0], POLLIN, 0}};
    TClock::time_point soonest = TClock::now() + kHeaderTime;
    for (const TConnectionPtr& c : Waiting) {
      watched.push_back({c->Socket, POLLIN, 0});
      soonest = std::min(soonest, c->Deadline);
    }
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(soonest - TClock::now()).count();
    if (poll(watched.data(), watched.size(), int(std::clamp<decltype(wait)>(wait, 0, 1000))) < 0 && errno != EINTR)
      return false;
    if (watched[0].revents & (POLLERR | POLLNVAL)) return false;
    TClock::time_point now = TClock::now();
    std::vector<TConnectionPtr> still;
    for (size_t i = 0; i < Waiting.size(); ++i) {
      TConnectionPtr& c = Waiting[i];
      if (watched[i + 2].revents && !ReadHeader(*c)) continue;
      if (c->HasHeader()) Admit(std::move(c));
      else if (c->Deadline > now) still.push_back(std::move(c));
    }
    Waiting = std::move(still);
    if (watched[1].revents) TakeReturned();
    if (watched[0].revents & POLLIN) Accept(listener);
    if (Waiting.size() > kMostWaiting) {  // the longest waiting go first
      std::stable_sort(Waiting.begin(), Waiting.end(),
                       [](const TConnectionPtr& a, const TConnectionPtr& b) { return a->Deadline < b->Deadline; });
      Waiting.erase(Waiting.begin(), Waiting.end() - kMostWaiting);
    }
    return true;
  }

  void TakeReturned() {
    char bytes[64];
    while (::read(Wake[0], bytes, sizeof bytes) > 0) {
    }
    std::vector<TConnectionPtr> back;
    {
      std::lock_guard<std::mutex> hold(Lock);
      back.swap(Returned);
    }
    for (TConnectionPtr& c : back) Waiting.push_back(std::move(c));
  }

  bool Run(int listener) {
    if (Wake[0] < 0 || ::listen(listener, kBacklog) != 0) return false;
    fcntl(listener, F_SETFL, fcntl(listener, F_GETFL) | O_NONBLOCK);
    for (size_t i = 0; i < kHandlerThreads; ++i) {
      Handlers.emplace_back([this] { Handle(); });
      pthread_setname_np(Handlers.back().native_handle(), "panel-http");
    }
    bool bGood = true;
    while (bGood && !bStopping.load()) bGood = Round(listener);
    {
      std::lock_guard<std::mutex> hold(Lock);
      bStopping = true;
    }
    Ready.notify_all();
    for (std::thread& handler : Handlers) handler.join();
    Handlers.clear();
    Waiting.clear();
    Complete.clear();
    Returned.clear();
    return bGood;
  }
};

TPanelServer::TPanelServer() : Door(std::make_unique<TDoor>(*this)) {}

TPanelServer::~TPanelServer() = default;

bool TPanelServer::Serve() {
  int listener = svr_sock_.exchange(INVALID_SOCKET);
  if (listener == INVALID_SOCKET) return false;
  bool bGood = Door->Run(listener);
  ::close(listener);
  return bGood;
}

void TPanelServer::Stop() {
  {
    std::lock_guard<std::mutex> hold(Door->Lock);
    Door->bStopping = true;
  }
  Door->Ready.notify_all();
  Door->WakeUp();
}

void CloseAfterAnswer(const httplib::Request& request) {
  auto& headers = const_cast<httplib::Request&>(request).headers;
  headers.erase("Connection");
  headers.emplace("Connection", "close");
  tCloseAfterAnswer = true;
}

}  // namespace travix::cli::panel
