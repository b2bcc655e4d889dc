#include "usbhost/libusb/usb_session.h"

#include <dlfcn.h>
#include <sys/time.h>
#include <unistd.h>

namespace travix::libusb {

namespace {

// How long the event thread stays aside after the last caller stopped waiting: longer than a
// streaming caller needs between two waits, short enough that a departure nobody waits on is
// still seen at once.
constexpr auto kHandoverGrace = std::chrono::milliseconds(200);

// How long stopping waits for the event thread. Woken, it leaves libusb's event handling at
// once, unless a caller handling events holds libusb's lock (a transfer still in flight as the
// process exits): it is then left to the process's end rather than delay it.
constexpr auto kStopWait = std::chrono::seconds(5);

std::atomic<TUsbSession*> gSession{nullptr};

// libusb stays loaded once used, whatever becomes of this library: the context (with any device
// the application left open) and libusb's own hot-plug thread outlive an unload, and would
// otherwise lose their code under them.
void KeepLibusbLoaded() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&libusb_init), &info) && info.dli_fname)
    dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);  // never closed
}

// At dlclose the library's code goes while the event thread sleeps in libusb (up to 60 s at a
// time) and would return into it: the thread ends first. At process exit it ends as well, which
// costs one wake-up.
__attribute__((destructor)) void StopEventThreadAtUnload() { TUsbSession::StopEventThread(); }

}  // namespace

TUsbSession& TUsbSession::Instance() {
  // Never freed: application handles may outlive static destruction.
  static TUsbSession* session = [] {
    auto* made = new TUsbSession;
    gSession.store(made, std::memory_order_release);
    return made;
  }();
  return *session;
}

void TUsbSession::StopEventThread() {
  if (TUsbSession* session = gSession.load(std::memory_order_acquire)) session->Stop();
}

TUsbSession::TUsbSession() {
  KeepLibusbLoaded();
  InitResult = libusb_init(&pContext);
  if (InitResult != 0) {
    pContext = nullptr;
    return;
  }
  if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
    auto events = static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT);
    if (libusb_hotplug_register_callback(pContext, events, LIBUSB_HOTPLUG_NO_FLAGS, LIBUSB_HOTPLUG_MATCH_ANY,
                                         LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, HotplugCallback, this,
                                         &HotplugHandle) != LIBUSB_SUCCESS)
      HotplugHandle = 0;
  }
  EventThread = std::thread([this] { RunEvents(); });
}

void TUsbSession::RunEvents() {
  // Blocks in poll until a transfer completes or a device comes or goes: no periodic wake-ups.
  EventCounters.ThreadId.store(gettid(), std::memory_order_relaxed);
  while (StandAsideWhileCallersWait()) {
    libusb_handle_events(pContext);
    EventCounters.Passes.fetch_add(1, std::memory_order_relaxed);
  }
  std::lock_guard lock(HandoverMutex);
  bEnded = true;
  Ended.notify_all();
}

void TUsbSession::Stop() {
  if (!EventThread.joinable()) return;
  {
    std::lock_guard lock(HandoverMutex);
    bStopping = true;
  }
  Handover.notify_all();
  // Out of its poll; libusb keeps the request if the thread is only about to poll.
  libusb_interrupt_event_handler(pContext);
  std::unique_lock lock(HandoverMutex);
  const bool bStopped = Ended.wait_for(lock, kStopWait, [this] { return bEnded; });
  lock.unlock();
  if (bStopped)
    EventThread.join();
  else
    EventThread.detach();
}

bool TUsbSession::StandAsideWhileCallersWait() {
  std::unique_lock lock(HandoverMutex);
  bPolling = false;
  for (;;) {
    if (bStopping) return false;
    if (Waiters > 0) {
      // No time limit: a caller waiting on a silent pipe costs no periodic wake-ups.
      bAsideUntilIdle = true;
      Handover.wait(lock, [this] { return Waiters == 0 || bStopping; });
      bAsideUntilIdle = false;
    } else {
      auto resume = LastWaitEnd + kHandoverGrace;
      if (std::chrono::steady_clock::now() >= resume) break;
      Handover.wait_until(lock, resume);
    }
    EventCounters.Passes.fetch_add(1, std::memory_order_relaxed);
  }
  bPolling = true;
  return true;
}

void TUsbSession::WaitFor(int& completed) {
  std::atomic_ref<int> done(completed);
  if (done.load(std::memory_order_acquire)) return;
  bool bInterrupt = false;
  {
    std::lock_guard lock(HandoverMutex);
    ++Waiters;
    bInterrupt = bPolling;
  }
  // Out of its poll, so this thread can take libusb's event lock; libusb keeps the request
  // if the event thread is only about to poll.
  if (bInterrupt) libusb_interrupt_event_handler(pContext);
  while (!done.load(std::memory_order_acquire)) {
    timeval bound{60, 0};  // only a bound: a completion, a close or a departure ends the wait
    libusb_handle_events_timeout_completed(pContext, &bound, &completed);
    EventCounters.CallerWakeups.fetch_add(1, std::memory_order_relaxed);
  }
  bool bWake = false;
  {
    std::lock_guard lock(HandoverMutex);
    LastWaitEnd = std::chrono::steady_clock::now();
    bWake = --Waiters == 0 && bAsideUntilIdle;
  }
  if (bWake) Handover.notify_one();
}

int LIBUSB_CALL TUsbSession::HotplugCallback(libusb_context*, libusb_device* device, libusb_hotplug_event event,
                                             void* self) {
  auto* session = static_cast<TUsbSession*>(self);
  auto* departure = session->Departure.load();
  if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT && departure) departure(device);
  return 0;  // stay registered
}

}  // namespace travix::libusb
