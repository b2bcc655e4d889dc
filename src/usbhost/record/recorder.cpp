#include "usbhost/record/recorder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "base/never_destroyed.h"
#include "os/thread/mutex.h"
#include "os/thread/thread.h"
#include "usbhost/record/device_notes.h"
#include "usbhost/record/pcap_writer.h"

namespace travix::usbhost::record {

namespace {

constexpr size_t kDefaultQueueLimit = 65536;
// Data bytes the queue may hold: a stream's large bulk reads fill this before the count.
constexpr size_t kQueueByteLimit = size_t(64) << 20;

class TWriterThread;

struct TState {
  TMutex lock;             // the queue and the loss count
  std::vector<TEvent> queue;  // a vector: empty, it holds no memory a DLL's unload would leave
  size_t queuedBytes = 0;
  uint64_t lost = 0;        // dropped since the last loss marker
  TRecorderStats stats;
  int64_t firstLostTime = 0;
  size_t limit = kDefaultQueueLimit;
  TMutex control;          // start and stop
  std::unique_ptr<TWriterThread> writer;
  std::atomic<bool> active{false};
  std::atomic<uint64_t> nextId{1};
};

TState& State() {
  return NeverDestroyed<TState>();
}

// Takes what is queued, a loss marker first when records were dropped before it.
std::vector<TEvent> TakeQueued() {
  TState& state = State();
  std::lock_guard guard(state.lock);
  std::vector<TEvent> taken;
  taken.swap(state.queue);
  state.queuedBytes = 0;
  return taken;
}

class TWriterThread : public TThread {
 public:
  explicit TWriterThread(FILE* file) : writer_(file) {}
  ~TWriterThread() override {
    Terminate();
    WaitFor();
  }

 protected:
  void Execute() override {
    for (;;) {
      bool last = Terminated();  // read before taking: what came before Stop is written
      std::vector<TEvent> events = TakeQueued();
      for (const TEvent& event : events) writer_.Write(event);
      if (!events.empty()) writer_.Flush();
      if (last) break;
      if (events.empty()) Sleep(2);
    }
    writer_.Close();
  }

 private:
  TPcapWriter writer_;
};

// The queue lock held.
void NoteHighWater(TState& state) {
  TRecorderStats& stats = state.stats;
  stats.QueueHighEvents = std::max(stats.QueueHighEvents, state.queue.size());
  stats.QueueHighBytes = std::max(stats.QueueHighBytes, state.queuedBytes + state.queue.capacity() * sizeof(TEvent));
}

uint32_t CreateError(int error) {
  switch (error) {
    case ENOENT: return 3;  // ERROR_PATH_NOT_FOUND
    case EACCES: case EPERM: case EROFS: return 5;
    case ENOSPC: return 112;
    case ENAMETOOLONG: return 206;  // ERROR_FILENAME_EXCED_RANGE
    default: return 110;  // ERROR_OPEN_FAILED
  }
}

// Control characters make no file name on Windows (123, ERROR_INVALID_NAME); held the same
// everywhere, so a stray buffer passed as the name creates no file.
bool HasControlCharacter(const char* path) {
  for (const char* at = path; *at; ++at)
    if (static_cast<unsigned char>(*at) < 0x20) return true;
  return false;
}

}  // namespace

uint32_t StartRecording(const char* path) {
  if (!path || !*path) return 87;
  if (HasControlCharacter(path)) return 123;
  TState& state = State();
  std::lock_guard guard(state.control);
  if (state.writer) return 183;
  FILE* file = std::fopen(path, "wb");
  if (!file) return CreateError(errno);
  try {
    state.writer = std::make_unique<TWriterThread>(file);
  } catch (const std::exception&) {
    std::fclose(file);
    return 8;
  }
  {
    std::lock_guard queueGuard(state.lock);
    state.queue.clear();
    state.queuedBytes = 0;
    state.lost = 0;
    state.stats = {};
  }
  ForgetListings();  // the first enumeration recorded announces every device present
  state.active.store(true, std::memory_order_release);
  state.writer->Start();
  return 0;
}

uint32_t StopRecording() {
  TState& state = State();
  std::lock_guard guard(state.control);
  if (!state.writer) return 0;
  state.active.store(false, std::memory_order_release);
  {
    // Records dropped at the very end still get their marker.
    std::lock_guard queueGuard(state.lock);
    if (state.lost) {
      state.queue.push_back(LossMarker(state.lost, state.firstLostTime));
      state.lost = 0;
    }
  }
  state.writer.reset();  // ends the thread once it has written the rest
  return 0;
}

void StartRecordingFromEnvironment() {
  static std::atomic<bool> looked{false};
  if (looked.exchange(true)) return;
  if (const char* path = std::getenv("TRAVIX_RECORD"); path && *path) {
    uint32_t code = StartRecording(path);
    if (code != 0) std::fprintf(stderr, "travix: TRAVIX_RECORD=%s: cannot record (%u)\n", path, code);
#if !defined(_WIN32)
    // The program never stops this recording: its last records are written as it exits. (A
    // DLL's exit handlers run under the loader lock, where no thread may be waited for; there
    // the file is as the writer's last flush, a few milliseconds old, left it.)
    else std::atexit([] { StopRecording(); });
#endif
  }
}

bool Recording() { return State().active.load(std::memory_order_relaxed); }

uint64_t NextUrbId() { return State().nextId.fetch_add(1, std::memory_order_relaxed); }

int64_t NowMicroseconds() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

void Post(TEvent&& event) {
  TState& state = State();
  if (!state.active.load(std::memory_order_acquire)) return;
  std::lock_guard guard(state.lock);
  if (state.queue.size() >= state.limit || state.queuedBytes + event.Data.size() > kQueueByteLimit) {
    if (state.lost++ == 0) state.firstLostTime = event.TimeMicroseconds;
    ++state.stats.Lost;
    return;
  }
  try {
    if (state.lost) {
      // The marker takes the place of the dropped records, ahead of the record that has room.
      state.queue.push_back(LossMarker(state.lost, state.firstLostTime));
      state.lost = 0;
    }
    size_t bytes = event.Data.size();
    state.queue.push_back(std::move(event));
    state.queuedBytes += bytes;  // after the push, which may throw
    NoteHighWater(state);
  } catch (const std::bad_alloc&) {
    // Out of memory loses the record, not the transfer.
    if (state.lost++ == 0) state.firstLostTime = event.TimeMicroseconds;
    ++state.stats.Lost;
  }
}

TRecorderStats RecorderStats() {
  TState& state = State();
  std::lock_guard guard(state.lock);
  return state.stats;
}

void SetQueueLimit(size_t events) {
  TState& state = State();
  std::lock_guard guard(state.lock);
  state.limit = events ? events : kDefaultQueueLimit;
}

}  // namespace travix::usbhost::record
