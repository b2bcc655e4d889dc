// Timing: everything reads CLOCK_MONOTONIC, the clock the waits' deadlines use too.
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "os/posix/kernel_object.h"

namespace travix::platform {

// Turns one monotonic clock reading into 64-bit nanoseconds, from which both the performance
// counter and the tick count are taken, while sleeping works on relative intervals.
int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

}  // namespace travix::platform

using travix::platform::MonotonicNs;

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter) {
  if (counter == nullptr) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  counter->QuadPart = MonotonicNs();
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (frequency == nullptr) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  frequency->QuadPart = 1000000000;  // the counter is in nanoseconds
  return TRUE;
}

// The cast keeps the low 32 bits, so unsigned subtraction of two readings stays right across one
// wrap.
DWORD GetTickCount() { return static_cast<DWORD>(MonotonicNs() / 1000000); }  // wraps as Windows'

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  if (milliseconds == INFINITE) {
    // pause() returns after a handled signal, hence the loop.
    for (;;) pause();
  }
  // Split to keep tv_nsec below one second: 2500 gives 2 s and 500000000 ns.
  timespec left{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000};
  // An interrupted nanosleep stores the unslept time in left, so each retry sleeps only the
  // remainder.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}
