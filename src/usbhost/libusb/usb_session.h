// The library's one libusb context and the thread that runs its events (transfer completions,
// hot-plug), made on first use. The context is kept for the process's life; the thread ends as
// the library is unloaded or the process exits (see Stop). A caller waiting for a
// transfer handles the events itself, so a completion wakes one thread (the caller) rather
// than two (the event thread, then the caller); the event thread stands aside meanwhile and
// takes over when callers have stopped waiting for a little while, so a caller that streams
// (wait, handle the block, wait again) does not make it come and go for every transfer.
#pragma once

#include <libusb.h>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace travix::libusb {

// What waking the library's threads costs, read by the transfer benchmark: the event thread's
// wake-ups (returns from libusb's event handling or from standing aside) and the wake-ups of
// callers handling events while they wait for a transfer, against the transfers completed.
struct TEventCounters {
  std::atomic<uint64_t> Passes{0};
  std::atomic<uint64_t> CallerWakeups{0};
  std::atomic<uint64_t> Completions{0};
  std::atomic<pid_t> ThreadId{0};  // the event thread's kernel id (/proc/self/task/<id>)
};

class TUsbSession {
 public:
  // Null context when libusb cannot start (no usbfs, no memory); the provider then lists nothing.
  static TUsbSession& Instance();

  libusb_context* Context() const { return pContext; }
  int InitError() const { return InitResult; }
  bool bHotplug() const { return HotplugHandle != 0; }
  // Called on the thread handling libusb's events (the event thread or a waiting caller) when
  // a device leaves, before libusb forgets it.
  void OnDeparture(void (*handler)(libusb_device*)) { Departure.store(handler); }
  TEventCounters& Counters() { return EventCounters; }
  // Handles libusb's events on the calling thread until `completed` (set by the transfer's
  // callback, on whichever thread handles the events) is non-zero.
  void WaitFor(int& completed);
  // Ends the event thread, if a session was made, and waits (bounded) until it has. Transfers
  // still work after it: their callers handle the events.
  static void StopEventThread();

 private:
  TUsbSession();
  void RunEvents();
  // False once the thread is to end.
  bool StandAsideWhileCallersWait();
  void Stop();
  static int LIBUSB_CALL HotplugCallback(libusb_context*, libusb_device* device, libusb_hotplug_event event,
                                         void* self);

  libusb_context* pContext = nullptr;
  int InitResult = 0;
  libusb_hotplug_callback_handle HotplugHandle = 0;
  std::atomic<void (*)(libusb_device*)> Departure{nullptr};
  TEventCounters EventCounters;
  std::thread EventThread;

  std::mutex HandoverMutex;  // guards what follows
  std::condition_variable Handover;
  std::condition_variable Ended;  // the event thread has left its loop
  unsigned Waiters = 0;            // callers in WaitFor
  bool bPolling = false;           // the event thread is in (or entering) libusb's event handling
  bool bAsideUntilIdle = false;    // the event thread sleeps until the last caller leaves
  bool bStopping = false;          // the event thread is to end
  bool bEnded = false;             // it has left its loop
  std::chrono::steady_clock::time_point LastWaitEnd{};
};

}  // namespace travix::libusb
