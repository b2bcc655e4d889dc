#include "sim/replay/replay_session.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "os/thread/mutex.h"
#include "sim/registry.h"
#include "sim/sim_clock.h"
#include "sim/replay/replay_index.h"
#include "sim/replay/replay_match.h"

namespace travix::sim {

namespace {

using usbhost::record::TDeviceNote;

// Threads may interleave control requests: one is looked for among this many recorded ones.
constexpr size_t kControlWindow = 16;
// How long an answer waits at most for the requests recorded before it (a request another
// thread sends that way never comes: the answer goes out then, so nothing hangs).
constexpr uint64_t kOrderBoundNs = 10'000'000'000;
// Closes and aborts are not told to the session: a waiting answer looks this often.
constexpr uint64_t kPollNs = 5'000'000;

uint64_t Nanoseconds(int64_t microseconds) { return microseconds > 0 ? uint64_t(microseconds) * 1000 : 0; }

TDriverPath DriverPathOf(const std::string& driver) {
  if (driver == "CyUSB") return TDriverPath::dpCyUsb;
  if (driver == "loader") return TDriverPath::dpLoader;
  return TDriverPath::dpWinUsb;
}

}  // namespace

class TReplaySession : public std::enable_shared_from_this<TReplaySession> {
 public:
  explicit TReplaySession(uint32_t flags) : fast_((flags & kReplayFast) != 0) {}

  uint32_t Start(const char* path, uint32_t* simId) {
    std::unique_lock lock(mutex_);
    if (uint32_t code = index_.Open(path)) return code;
    // The notes before the first transfer say which devices are plugged in at the start.
    while (index_.AllAsked() && index_.ReadOne()) {}
    if (index_.PacketsRead() == 0) return index_.EndCode();  // no packet at all, or the first one damaged
    ApplyNotes();
    if (firstId_ == 0) return index_.EndCode() == usbhost::record::kReplayDamaged ? index_.EndCode() : 50;
    *simId = firstId_;
    return 0;
  }

  uint32_t Answer(TSimDevice& device, uint8_t number, const TTransfer& request, uint32_t* moved) {
    std::unique_lock lock(mutex_);
    if (diverged_) return kReplayDiverged;
    TReplayTransferRef recorded = Find(number, request, lock);
    if (!recorded) {
      if (device.IsUnplugged()) return ERROR_DEVICE_NOT_CONNECTED;  // a device gone answers so anyway
      return Diverge(number, request);
    }
    uint64_t submittedNs = Now();
    if (!bStarted_) bStarted_ = true, originNs_ = submittedNs, originUs_ = recorded->SubmitUs;
    ++matched_;
    ApplyNotes();
    changed_.notify_all();
    while (!recorded->Done() && ReadMore(lock, true)) {}
    if (!recorded->Done()) return DivergeWithout(*recorded);
    WaitForAnswer(device, *recorded, request, submittedNs, lock);
    // The notes up to the next transfer take effect now: an enumeration that follows this
    // answer sees the devices plugged in and out as recorded (a loader that re-enumerated).
    while (index_.AllAsked() && ReadMore(lock, false)) {}
    return Deliver(*recorded, request, moved);
  }

  void Status(TReplayStatus& status) {
    std::lock_guard lock(mutex_);
    // Finished only once the file has nothing more: what follows the last answer is read now.
    while (!diverged_ && index_.AllAsked() && index_.ReadOne()) ApplyNotes();
    status.Matched = matched_;
    status.Expected = expected_;
    status.Text = text_;
    status.State = diverged_ ? rsDiverged : index_.Ended() && index_.AllAsked() ? rsFinished : rsReplaying;
  }

 private:
  // The recorded transfer this request is: the next one of its endpoint (control: among the next few).
  TReplayTransferRef Find(uint8_t number, const TTransfer& request, std::unique_lock<TMutex>& lock) {
    uint16_t key = TReplayIndex::KeyOf(number, IsControl(request), EndpointOf(request));
    size_t window = IsControl(request) ? kControlWindow : 1;
    for (size_t at = 0; at < window; ++at) {
      while (index_.Queue(key).size() <= at)
        if (!ReadMore(lock, at == 0)) return nullptr;
      TReplayTransferRef candidate = index_.Queue(key)[at];
      if (Matches(*candidate, request)) {
        index_.Take(key, at);
        return candidate;
      }
    }
    return nullptr;
  }

  // One packet more; with `wait`, a full look-ahead is waited on (for other endpoints' requests to
  // take what it holds), for a bounded time.
  bool ReadMore(std::unique_lock<TMutex>& lock, bool wait) {
    uint64_t until = SteadyNs() + kOrderBoundNs;
    for (;;) {
      if (index_.ReadOne()) return ApplyNotes(), true;
      if (!wait || !index_.Full() || diverged_ || SteadyNs() >= until) return false;
      WaitUntil(lock, Now() + kPollNs);
    }
  }

  // As recorded: not before its recorded time since the first answer (a bulk pipe is the
  // device's own clock: a stream keeps its rate, and a read the application makes late finds its
  // data waiting, as on the device); a control request also not sooner after it came than it took
  // (a slow answer stays slow). And not before every request recorded ahead of its completion has
  // come, as one of them may be what completed it (a stop, an abort).
  void WaitForAnswer(TSimDevice& device, const TReplayTransfer& recorded, const TTransfer& request,
                     uint64_t submittedNs, std::unique_lock<TMutex>& lock) {
    // The recorded times are the simulator's: real time, or a stepped clock the application
    // moves. A free-running clock has no deadline of ours to jump to, so there the replay
    // answers as fast as it can, as with the fast flag.
    uint64_t due = 0;
    if (!fast_ && ClockMode() != kClockFree) {
      due = originNs_ + Nanoseconds(recorded.DoneUs - originUs_);
      if (recorded.Control()) due = std::max(due, submittedNs + Nanoseconds(recorded.DoneUs - recorded.SubmitUs));
    }
    uint64_t aborts = AbortsOf(device, request);
    // A transfer recorded as cancelled waits for the close or abort that ended it.
    const bool cancelled = recorded.Win32 == ERROR_OPERATION_ABORTED;
    uint64_t orderBound = 0;  // real time: how long, once due, the requests recorded ahead are waited for
    for (;;) {
      bool ordered = index_.Watermark() > recorded.DoneIndex && !cancelled;
      if (Interrupted(device, request, aborts)) return;
      if (Now() >= due) {
        if (ordered) return;
        uint64_t real = SteadyNs();
        if (!orderBound) orderBound = real + kOrderBoundNs;
        if (real >= orderBound) return;
      }
      WaitUntil(lock, ordered ? due : Now() + kPollNs);
    }
  }

  // Every wait of a replay: until `untilNs` on the simulator's clock or a change in the session,
  // in real slices of at most kPollNs (a virtual clock moves without telling us).
  void WaitUntil(std::unique_lock<TMutex>& lock, uint64_t untilNs) {
    uint64_t now = Now();
    if (untilNs > now) changed_.wait_for(lock, std::chrono::nanoseconds(std::min(untilNs - now, kPollNs)));
  }

  static uint64_t AbortsOf(TSimDevice& device, const TTransfer& request) {
    if (IsControl(request)) return 0;
    std::lock_guard lock(device.Mutex);
    return device.PipeAborts(request.PipeId);
  }

  // The handle closed, the pipe aborted or the device detached: the recorded answer goes out now.
  static bool Interrupted(TSimDevice& device, const TTransfer& request, uint64_t aborts) {
    if (device.IsUnplugged()) return true;
    if (request.pCancelled && request.pCancelled->load(std::memory_order_acquire)) return true;
    return !IsControl(request) && AbortsOf(device, request) != aborts;
  }

  static uint32_t Deliver(const TReplayTransfer& recorded, const TTransfer& request, uint32_t* moved) {
    bool in = EndpointOf(request) & 0x80;
    uint32_t room = IsControl(request) ? request.Setup.Length : request.Length;
    if (in && request.Data) {
      size_t kept = std::min<size_t>(recorded.Received.size(), room);
      if (kept) std::memcpy(request.Data, recorded.Received.data(), kept);
    }
    *moved = std::min(recorded.Moved, room);
    return recorded.Win32;
  }

  // Applies the notes every transfer recorded before has been asked for.
  void ApplyNotes() {
    std::deque<TReplayNote>& notes = index_.Notes();
    while (!notes.empty() && notes.front().Index < index_.Watermark()) {
      Apply(notes.front());
      notes.pop_front();
    }
  }

  void Apply(const TReplayNote& note) {
    std::weak_ptr<TSimDevice>& slot = devices_[note.Device];
    TDeviceRef device = slot.lock();
    bool plugged = device && !device->IsUnplugged();
    if (note.Note.Kind == TDeviceNote::nkUnplug && plugged) device->Unplug();
    bool plugs = note.Note.Kind == TDeviceNote::nkPlug || (note.Note.Kind == TDeviceNote::nkOpen && note.Note.Code == 0);
    if (!plugs || plugged || note.Note.ProductId < 0 || note.Note.Path.empty()) return;
    auto port = std::make_shared<TReplayPort>();
    port->Session = shared_from_this();
    port->Number = note.Device;
    uint32_t id = AttachMadeDevice([&](uint32_t newId) {
      auto made = std::make_shared<TSimDevice>(newId, uint16_t(note.Note.ProductId), DriverPathOf(note.Note.Driver), 0,
                                               nullptr, note.Note.Path.c_str());
      made->Replay = port;
      slot = made;
      return made;
    });
    if (firstId_ == 0) firstId_ = id;
  }

  uint32_t Diverge(uint8_t number, const TTransfer& request) {
    uint16_t key = TReplayIndex::KeyOf(number, IsControl(request), EndpointOf(request));
    std::deque<TReplayTransferRef>& queue = index_.Queue(key);
    std::string expected = "the end of the recording";
    if (!queue.empty()) {
      expected = Describe(*queue.front());
      expected_ = queue.front()->Index;
    } else if (index_.EndCode() == usbhost::record::kReplayDamaged) {
      expected = "a record past the damage at packet " + std::to_string(index_.PacketsRead() + 1);
    } else if (index_.Full()) {
      expected = "a record past the look-ahead's limit";
    }
    return Stop("expected " + expected + ", got " + Describe(request));
  }

  uint32_t DivergeWithout(const TReplayTransfer& recorded) {
    expected_ = recorded.Index;
    return Stop("packet " + std::to_string(recorded.Index) + " (" + Describe(recorded) + ") has no completion");
  }

  uint32_t Stop(std::string text) {
    diverged_ = true;
    text_ = std::move(text);
    changed_.notify_all();
    return kReplayDiverged;
  }

  TMutex mutex_;
  TCondition changed_;
  TReplayIndex index_;
  const bool fast_;
  bool bStarted_ = false;
  uint64_t originNs_ = 0;
  int64_t originUs_ = 0;
  uint64_t matched_ = 0;
  bool diverged_ = false;
  uint64_t expected_ = 0;
  std::string text_;
  std::map<uint8_t, std::weak_ptr<TSimDevice>> devices_;  // by number in the recording
  uint32_t firstId_ = 0;
};

uint32_t AttachReplay(const char* path, uint32_t flags, uint32_t* simId) {
  if (!path || !*path || !simId || (flags & ~kReplayFast)) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<TReplaySession> session;
  try {
    session = std::make_shared<TReplaySession>(flags);
    return session->Start(path, simId);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

uint32_t ReplayTransfer(TSimDevice& device, const TTransfer& transfer, uint32_t* transferred) {
  *transferred = 0;
  try {
    return device.Replay->Session->Answer(device, device.Replay->Number, transfer, transferred);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

uint32_t ReplayStatusOf(TSimDevice& device, TReplayStatus& status) {
  if (!device.Replay) return ERROR_NOT_SUPPORTED;
  device.Replay->Session->Status(status);
  return 0;
}

}  // namespace travix::sim
