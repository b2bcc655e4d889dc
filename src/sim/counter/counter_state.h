// The simulated firmware's own state for this family; a member of TSimDevice,
// guarded by its Mutex.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

namespace travix::sim {

class TInSource;

// One 8254 counter. Counting is not ticked: a counter keeps the clock edges it had counted when
// it last changed state (TicksBefore) and the reading of its clock source at that moment
// (ClockMark), so its count at any later time follows from that time alone.
struct TCounter {
  uint8_t Mode = 0;
  bool bProgrammed = false;  // a control word has come since attach
  bool bLoaded = false;      // a count has come since the last control word
  bool bTriggered = false;   // modes 1 and 5: a gate edge since the count came
  bool bFrozen = false;      // its clock held from outside (TRAVIX_SimCounterFreeze)
  bool bIdleOut = false;     // output level while not counting: low after mode 0, else high
  uint16_t Count = 0;        // the count register; 0 stands for 65536
  uint16_t HeldReading = 0;  // what it reads while not counting
  uint64_t TicksBefore = 0;  // clock edges counted since the count started, up to ClockMark
  uint64_t ClockMark = 0;    // the clock source's edge count when counting last resumed
  uint64_t RisesBefore = 0;  // output rising edges before the current run
};

struct TCounterState {
  bool bReady = false;   // set up on first use from the product's capabilities
  double RootClock = 0;  // Hz, the clock of counters 0 and 1 of every block
  uint64_t EpochNs = 0;  // Now() at set-up; the root clock's edge 0
  std::vector<TCounter> Counters;  // three per block, flat order (block * 3 + counter)
  bool bGateSelectable = false;
  uint16_t SelectedGate = 0;  // request 0x24

  // Gate waiting (requests 0x27 and 0x29): events of the first gate go to pipe 0x82, of the
  // second to pipe 0x86, two bytes each, low byte first.
  bool bWaitingForGates = false;
  std::array<uint8_t, 2> WaitGates{};
  std::array<std::deque<uint8_t>, 2> GateEvents;
  std::array<const TInSource*, 2> GateSources{};  // the sources this family put on the two pipes
  uint64_t GateReadsWaiting = 0;  // times a read of either pipe found no event and waited
};

}  // namespace travix::sim
