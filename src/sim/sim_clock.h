// The simulator's one clock. Every simulated device reads its time here and waits for time
// here, so the whole simulator runs on real time, on a virtual clock the application steps, or
// on a virtual clock that runs free (jumping to the next deadline whenever every simulated
// reader is blocked on time).
//
// Readers are the threads inside a bulk IN read of a simulated device. The virtual clock moves
// only when they are settled: none is running in the device, none is due, and none is on its
// way back from a read of a source that goes on making data (a paced stream's reader returns
// for the next block at once). The library's workers are waited for while they run; any other
// reader for a second of real time at most, since the application may stop reading; the thread
// that advances the clock is never waited for.
#pragma once

#include <cstdint>
#include <mutex>

#include "os/thread/mutex.h"

namespace travix::sim {

class TSimDevice;

enum : uint32_t {
  kClockReal = 0,     // monotonic real time (the default)
  kClockStepped = 1,  // virtual: moves only by AdvanceClock
  kClockFree = 2,     // virtual: jumps to the earliest deadline whenever the readers are settled
};

// Monotonic real nanoseconds.
uint64_t SteadyNs();
// The simulator's time in nanoseconds. Never goes back, also across mode changes: a virtual
// clock starts where real time was, and real time resumes where the virtual clock was.
uint64_t Now();

uint32_t ClockMode();
// 0, or 87 for an unknown mode. Allowed at any time: waiting readers look at the new clock.
uint32_t SetClockMode(uint32_t mode);
// Moves a stepped clock by `ns`: deadline by deadline, letting the readers settle at each, so
// the devices see the interval pass with a host that keeps up. 0; 1 (ERROR_INVALID_FUNCTION)
// unless the clock is stepped; 87 when the time would overflow.
uint32_t AdvanceClock(uint64_t ns);
// Back to real time (the simulator's reset and unload).
void ResetClock();
// A source that goes on has just started on this pipe, at the calling thread's request: its
// reader is expected, as one coming back (a stream's reader may not have made its first read
// when the application first advances the clock).
void ExpectReader(const TSimDevice& device, uint8_t pipeId);
// Nobody is to be waited for on this pipe any more: its source changed, stopped or was aborted,
// or the device is gone.
void ReleasePipe(const TSimDevice& device, uint8_t pipeId);

// One thread's stay inside a bulk IN read of `device`.
class TClockReader {
 public:
  TClockReader(TSimDevice& device, uint8_t pipeId);
  ~TClockReader();
  TClockReader(const TClockReader&) = delete;
  TClockReader& operator=(const TClockReader&) = delete;

  // Waits on the device's DataReady (lock held on entry and return) until the clock reaches
  // `deadlineNs`, a wake-up, or a short real-time recheck; the caller looks again either way.
  void WaitUntil(std::unique_lock<TMutex>& lock, uint64_t deadlineNs);
  // The read returns data from a source that goes on: its reader is expected back.
  void ComesBack() { bComesBack = true; }

 private:
  void Count();

  TSimDevice& Device;
  const uint8_t PipeId;
  bool bCounted = false;
  bool bComesBack = false;
};

}  // namespace travix::sim
