#include "libusb/usb_session.h"

#include <sys/time.h>
#include <unistd.h>

namespace travix::libusb {

namespace {

// How long the event thread stays aside after the last caller stopped waiting: longer than a
// streaming caller needs between two waits, short enough that a departure nobody waits on is
// still seen at once.
constexpr auto kHandoverGrace = std::chrono::milliseconds(200);

}  // namespace

TUsbSession& TUsbSession::Instance() {
  // Never freed: application handles and the event thread may outlive static destruction.
  static TUsbSession* session = new TUsbSession;
  return *session;
}

TUsbSession::TUsbSession() {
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
  EventThread.detach();
}

void TUsbSession::RunEvents() {
  // Blocks in poll until a transfer completes or a device comes or goes: no periodic wake-ups.
  EventCounters.ThreadId.store(gettid(), std::memory_order_relaxed);
  for (;;) {
    StandAsideWhileCallersWait();
    libusb_handle_events(pContext);
    EventCounters.Passes.fetch_add(1, std::memory_order_relaxed);
  }
}

void TUsbSession::StandAsideWhileCallersWait() {
  std::unique_lock lock(HandoverMutex);
  bPolling = false;
  for (;;) {
    if (Waiters > 0) {
      // No time limit: a caller waiting on a silent pipe costs no periodic wake-ups.
      bAsideUntilIdle = true;
      Handover.wait(lock, [this] { return Waiters == 0; });
      bAsideUntilIdle = false;
    } else {
      auto resume = LastWaitEnd + kHandoverGrace;
      if (std::chrono::steady_clock::now() >= resume) break;
      Handover.wait_until(lock, resume);
    }
    EventCounters.Passes.fetch_add(1, std::memory_order_relaxed);
  }
  bPolling = true;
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
