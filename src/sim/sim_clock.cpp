#include "sim/sim_clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "base/never_destroyed.h"
#include "os/thread/thread.h"
#include "sim/sim_device.h"

namespace travix::sim {

namespace {

// Unplug flags are set without the device's lock, so a waiting reader looks again this often
// even when nobody wakes it.
constexpr uint64_t kRecheckNs = 50'000'000;
// How long (real time) a reader that is not one of the library's workers is waited for to
// come back for more of a running source: the application may have stopped reading. A worker
// is waited for as long as it runs, since it never waits for the application; so the samples
// do not depend on how fast the host is.
constexpr uint64_t kReturnGraceNs = 1'000'000'000;
// A guard only: the readers settle within microseconds of a step on any host; a step that
// found them unsettled this long goes on rather than hang.
constexpr uint64_t kSettleBoundNs = 30'000'000'000;
// A virtual clock starts a little ahead of real time, so that a reading of real time taken
// while the mode changes is never later than the first virtual one.
constexpr uint64_t kSwitchMarginNs = 1'000'000;
constexpr uint64_t kNoDeadline = UINT64_MAX - 1;  // TInSource::kUntilWoken and beyond

std::atomic<uint32_t> gMode{kClockReal};
std::atomic<uint64_t> gOffset{0};   // added to real time in real mode
std::atomic<uint64_t> gVirtual{0};  // the virtual clock

struct TWaiter {
  std::weak_ptr<TSimDevice> Device;
  uint64_t Deadline;
};

// A reader on its way back from a read of a source that goes on, or expected for a source
// that has just started.
struct TAway {
  const TSimDevice* Device;
  uint8_t PipeId;
  uint64_t SinceNs;  // real time
  DWORD ThreadId;
  bool bWorker;  // one of the library's workers: waited for while it runs

  static TAway Here(const TSimDevice& device, uint8_t pipeId) {
    const DWORD id = GetCurrentThreadId();
    return {&device, pipeId, SteadyNs(), id, TThread::IsWorker(id)};
  }
};

class TFreeRunner;

struct TClockState {
  TMutex ModeMutex;  // serialises mode changes and advances; taken before Mutex
  TMutex Mutex;      // everything below; taken after a device's Mutex, never before one
  TCondition Changed;
  uint32_t Running = 0;  // counted readers not waiting
  std::vector<TWaiter*> Waiters;
  std::vector<TAway> Away;
  std::unique_ptr<TFreeRunner> Runner;
};

TClockState& State() { return NeverDestroyed<TClockState>(); }

using TLock = std::unique_lock<TMutex>;

uint64_t NextDeadline(const TClockState& c) {
  uint64_t next = kNoDeadline;
  for (const TWaiter* w : c.Waiters) next = std::min(next, w->Deadline);
  return next;
}

// Drops the readers that will not come back: workers that ended, other threads that took longer
// than the grace. Gives the real time the next one expires (workers are looked at again on the
// waits' regular rechecks).
uint64_t PruneAway(TClockState& c, uint64_t realNs) {
  std::erase_if(c.Away, [&](const TAway& a) {
    return a.bWorker ? !TThread::IsWorker(a.ThreadId) : realNs - a.SinceNs >= kReturnGraceNs;
  });
  uint64_t expires = UINT64_MAX;
  for (const TAway& a : c.Away)
    if (!a.bWorker) expires = std::min(expires, a.SinceNs + kReturnGraceNs);
  return expires;
}

bool Settled(const TClockState& c) {
  return c.Running == 0 && c.Away.empty() && NextDeadline(c) > gVirtual.load(std::memory_order_relaxed);
}

// Waits (Mutex held) until the readers are settled or `untilRealNs` has passed.
bool WaitSettled(TClockState& c, TLock& lock, uint64_t untilRealNs) {
  for (;;) {
    const uint64_t real = SteadyNs();
    const uint64_t expires = PruneAway(c, real);
    if (Settled(c)) return true;
    if (real >= untilRealNs) return false;
    const uint64_t wake = std::min({untilRealNs, expires, real + kRecheckNs});
    c.Changed.wait_for(lock, std::chrono::nanoseconds(wake - real));
  }
}

// Wakes the readers of `devices`. Taking each device's Mutex first means a reader between
// its look at the clock and its wait is waiting by the time it is notified.
void WakeDevices(std::vector<std::shared_ptr<TSimDevice>>& devices) {
  for (auto& device : devices) {
    { std::lock_guard hold(device->Mutex); }
    device->WakeReaders();
  }
  devices.clear();
}

// Sets the virtual clock (Mutex held through `lock`) and wakes the readers it makes due, or all
// of them; the lock is released meanwhile.
void MoveTo(TClockState& c, TLock& lock, uint64_t ns, bool bAll = false) {
  gVirtual.store(ns, std::memory_order_release);
  std::vector<std::shared_ptr<TSimDevice>> devices;
  for (const TWaiter* w : c.Waiters)
    if (bAll || w->Deadline <= ns)
      if (auto device = w->Device.lock()) devices.push_back(std::move(device));
  lock.unlock();
  WakeDevices(devices);
  lock.lock();
}

class TFreeRunner : public TThread {
 public:
  void Stop() {
    {
      std::lock_guard hold(State().Mutex);
      Terminate();
    }
    State().Changed.notify_all();
    WaitFor();
  }

 protected:
  void Execute() override {
    TClockState& c = State();
    TLock lock(c.Mutex);
    while (!Terminated()) {
      const uint64_t real = SteadyNs();
      const uint64_t expires = PruneAway(c, real);
      const uint64_t next = NextDeadline(c);
      if (Settled(c) && next < kNoDeadline) {
        MoveTo(c, lock, next);
        continue;
      }
      c.Changed.wait_for(lock, std::chrono::nanoseconds(std::min(expires, real + kRecheckNs) - real));
    }
  }
};

}  // namespace

uint64_t SteadyNs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

uint64_t Now() {
  if (gMode.load(std::memory_order_acquire) == kClockReal) return SteadyNs() + gOffset.load(std::memory_order_relaxed);
  return gVirtual.load(std::memory_order_acquire);
}

uint32_t ClockMode() { return gMode.load(std::memory_order_acquire); }

uint32_t SetClockMode(uint32_t mode) {
  if (mode > kClockFree) return ERROR_INVALID_PARAMETER;
  TClockState& c = State();
  std::lock_guard serial(c.ModeMutex);
  const uint32_t old = gMode.load(std::memory_order_acquire);
  if (old == mode) return 0;
  if (old == kClockFree) {
    c.Runner->Stop();
    c.Runner.reset();
  }
  TLock lock(c.Mutex);
  if (old == kClockReal) {
    gVirtual.store(SteadyNs() + gOffset.load(std::memory_order_relaxed) + kSwitchMarginNs, std::memory_order_release);
  } else if (mode == kClockReal) {
    const uint64_t v = gVirtual.load(std::memory_order_acquire), real = SteadyNs();
    gOffset.store(v > real ? v - real : 0, std::memory_order_relaxed);
    c.Away.clear();
  }
  gMode.store(mode, std::memory_order_release);
  if (mode == kClockFree) {
    c.Runner = std::make_unique<TFreeRunner>();
    c.Runner->Start();
  }
  // Every waiting reader looks at the new clock.
  MoveTo(c, lock, gVirtual.load(std::memory_order_relaxed), true);
  c.Changed.notify_all();
  return 0;
}

uint32_t AdvanceClock(uint64_t ns) {
  TClockState& c = State();
  std::lock_guard serial(c.ModeMutex);
  if (gMode.load(std::memory_order_acquire) != kClockStepped) return ERROR_INVALID_FUNCTION;
  const uint64_t from = gVirtual.load(std::memory_order_acquire);
  if (ns > kNoDeadline - 1 - from) return ERROR_INVALID_PARAMETER;
  const uint64_t target = from + ns;
  TLock lock(c.Mutex);
  // The thread that advances cannot come back to read meanwhile.
  const DWORD self = GetCurrentThreadId();
  std::erase_if(c.Away, [&](const TAway& a) { return a.ThreadId == self; });
  // Deadline by deadline; readers that never settle are not waited for again in this call.
  bool bSettled = WaitSettled(c, lock, SteadyNs() + kSettleBoundNs);
  while (bSettled && gVirtual.load(std::memory_order_relaxed) < target) {
    MoveTo(c, lock, std::min(NextDeadline(c), target));
    bSettled = WaitSettled(c, lock, SteadyNs() + kSettleBoundNs);
  }
  if (gVirtual.load(std::memory_order_relaxed) < target) MoveTo(c, lock, target);
  return 0;
}

void ResetClock() {
  SetClockMode(kClockReal);
  TClockState& c = State();
  std::lock_guard hold(c.Mutex);
  if (c.Waiters.empty()) std::vector<TWaiter*>().swap(c.Waiters);
  std::vector<TAway>().swap(c.Away);
}

void ExpectReader(const TSimDevice& device, uint8_t pipeId) {
  if (gMode.load(std::memory_order_acquire) == kClockReal) return;
  TClockState& c = State();
  std::lock_guard hold(c.Mutex);
  std::erase_if(c.Away, [&](const TAway& a) { return a.Device == &device && a.PipeId == pipeId; });
  c.Away.push_back(TAway::Here(device, pipeId));
}

void ReleasePipe(const TSimDevice& device, uint8_t pipeId) {
  if (gMode.load(std::memory_order_acquire) == kClockReal) return;
  TClockState& c = State();
  {
    std::lock_guard hold(c.Mutex);
    std::erase_if(c.Away, [&](const TAway& a) { return a.Device == &device && a.PipeId == pipeId; });
  }
  c.Changed.notify_all();
}

TClockReader::TClockReader(TSimDevice& device, uint8_t pipeId) : Device(device), PipeId(pipeId) {
  if (gMode.load(std::memory_order_relaxed) != kClockReal) Count();
}

void TClockReader::Count() {
  TClockState& c = State();
  std::lock_guard hold(c.Mutex);
  ++c.Running;
  std::erase_if(c.Away, [&](const TAway& a) { return a.Device == &Device && a.PipeId == PipeId; });
  bCounted = true;
}

TClockReader::~TClockReader() {
  if (!bCounted) return;
  TClockState& c = State();
  {
    std::lock_guard hold(c.Mutex);
    --c.Running;
    if (bComesBack && gMode.load(std::memory_order_relaxed) != kClockReal) c.Away.push_back(TAway::Here(Device, PipeId));
  }
  c.Changed.notify_all();
}

void TClockReader::WaitUntil(std::unique_lock<TMutex>& lock, uint64_t deadlineNs) {
  if (gMode.load(std::memory_order_acquire) == kClockReal) {
    const uint64_t now = Now();
    if (deadlineNs > now) Device.DataReady.wait_for(lock, std::chrono::nanoseconds(std::min(deadlineNs - now, kRecheckNs)));
    return;
  }
  if (!bCounted) Count();
  TClockState& c = State();
  TWaiter waiter{Device.weak_from_this(), std::min(deadlineNs, kNoDeadline)};
  {
    std::lock_guard hold(c.Mutex);
    if (gMode.load(std::memory_order_relaxed) == kClockReal || gVirtual.load(std::memory_order_relaxed) >= deadlineNs)
      return;
    c.Waiters.push_back(&waiter);
    --c.Running;
  }
  c.Changed.notify_all();
  Device.DataReady.wait_for(lock, std::chrono::nanoseconds(kRecheckNs));
  std::lock_guard hold(c.Mutex);
  std::erase(c.Waiters, &waiter);
  ++c.Running;
}

}  // namespace travix::sim
