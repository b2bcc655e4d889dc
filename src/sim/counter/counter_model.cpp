/*
 * Computes 8254 counters from elapsed time instead of ticking them: readings, outputs and rises
 * follow from the root clock and the marks stored at the last change. TCounterMath answers for one
 * instant, and Restart banks the old run before a new mode, count or trigger applies. Counters are
 * addressed by a flat index, block times three plus counter, which callers must keep below
 * CounterCount.
 */
#include "sim/counter/counter_model.h"

#include <cmath>

#include "sim/products.h"

namespace travix::sim {

namespace {

constexpr uint32_t kPerBlock = 3;

// A count of 0 means 65536, so the result is never zero and can be divided by.
uint32_t Period(const TCounter& c) { return c.Count ? c.Count : 65536u; }

// Modes 1 and 5 count only once their gate has given an edge.
bool Running(const TCounter& c) { return c.bLoaded && ((c.Mode & 3) != 1 || c.bTriggered); }

class TCounterMath {
 public:
  TCounterMath(TSimDevice& device, uint64_t nowNs) : s(CounterModel(device)), now(nowNs) {}

  uint64_t RootEdges() const {
    // Without this the unsigned difference would wrap for a time before the epoch. At 10 MHz, 250
    // ns after it gives 2 edges.
    if (now <= s.EpochNs) return 0;
    return static_cast<uint64_t>(std::floor(static_cast<double>(now - s.EpochNs) * s.RootClock / 1e9));
  }

  // Counter 2 of a block counts the rising edges of counter 1's output.
  uint64_t ClockEdges(uint32_t flat) const {
    // The recursion ends after one step, since counter 1 runs from the root clock.
    return flat % kPerBlock == 2 ? Rises(flat - 1) : RootEdges();
  }

  // Clock edges counted since the current count started.
  uint64_t Ticks(uint32_t flat) const {
    const TCounter& c = s.Counters[flat];
    if (!Running(c) || c.bFrozen) return c.TicksBefore;
    // With 5 ticks banked, a mark of 100 and 130 clock edges now, the result is 35.
    return c.TicksBefore + (ClockEdges(flat) - c.ClockMark);
  }

  uint64_t Rises(uint32_t flat) const {
    const TCounter& c = s.Counters[flat];
    return c.RisesBefore + (Running(c) ? RunRises(c, Ticks(flat)) : 0);
  }

  uint16_t Reading(uint32_t flat) const {
    const TCounter& c = s.Counters[flat];
    if (!Running(c)) return c.HeldReading;
    uint64_t t = Ticks(flat);
    uint32_t n = Period(c);
    switch (c.Mode) {
      // A count of 4 reads 4, 3, 2, 1, then 4 again; 65536 reads as 0.
      case 2: return static_cast<uint16_t>(n - t % n);
      case 3: {  // counts down by two, through a high half and a low half
        // For n = 5, high is 3 and even is 4, so the phases read 4, 2, 0, 4, 2.
        uint32_t phase = static_cast<uint32_t>(t % n), high = (n + 1) / 2, even = n & ~1u;
        return static_cast<uint16_t>(phase < high ? even - 2 * phase : even - 2 * (phase - high));
      }
      default: return static_cast<uint16_t>(n - t);  // modes 0, 1, 4, 5 wrap on past 0
    }
  }

  bool Output(uint32_t flat) const {
    const TCounter& c = s.Counters[flat];
    if (!Running(c)) return c.bIdleOut;
    uint64_t t = Ticks(flat);
    uint32_t n = Period(c);
    switch (c.Mode) {
      case 0: case 1: return t >= n;
      case 2: return t % n != n - 1;
      case 3: return t % n < (n + 1) / 2;
      default: return t != n;  // modes 4 and 5: low for the one clock at the terminal count
    }
  }

  TCounterState& s;
  const uint64_t now;

 private:
  static uint64_t RunRises(const TCounter& c, uint64_t t) {
    uint32_t n = Period(c);
    // Must agree with Output: modes 0 and 1 rise at tick n, modes 2 and 3 at each multiple of n,
    // modes 4 and 5 one tick after their low clock at n.
    switch (c.Mode) {
      case 0: case 1: return t >= n ? 1 : 0;
      case 2: case 3: return n < 2 ? 0 : t / n;
      default: return t > n ? 1 : 0;
    }
  }
};

// Applies a change of mode, count or trigger at `now`: what the counter counted so far is kept
// as its held reading and rises, and counting starts afresh from the new state.
template <class TChange>
void Restart(TSimDevice& device, uint32_t flat, uint64_t now, TChange change) {
  TCounterMath math(device, now);
  TCounter& c = math.s.Counters[flat];
  // The old run must be read before change(c), because math refers to the live state. Banking the
  // rises also keeps counter 1's total continuous, which counter 2 uses as its clock.
  bool outBefore = math.Output(flat);
  c.HeldReading = math.Reading(flat);
  c.RisesBefore = math.Rises(flat);
  change(c);
  c.TicksBefore = 0;
  c.ClockMark = math.ClockEdges(flat);
  // The new state can itself raise the output, as when mode 2 replaces an unfinished mode 0. The
  // mark is set first because Output depends on it.
  if (!outBefore && math.Output(flat)) {
    ++c.RisesBefore;
    device.WakeReaders();  // a source may be waiting for this edge
  }
}

}  // namespace

TCounterState& CounterModel(TSimDevice& device) {
  TCounterState& s = device.Counters;
  if (s.bReady) return s;
  const TFirmwareProduct product = FirmwareProduct(device.ProductId);
  // A device still waiting for firmware gets no counters, so CounterCount is 0.
  if (!device.bWaitingForFirmware()) s.Counters.resize(product.CounterBlocks * kPerBlock);
  s.RootClock = product.CounterClock;
  s.bGateSelectable = product.bGateSelectable;
  s.EpochNs = Now();
  s.bReady = true;
  return s;
}

uint32_t CounterCount(TSimDevice& device) { return static_cast<uint32_t>(CounterModel(device).Counters.size()); }

uint16_t CounterReading(TSimDevice& device, uint32_t flat, uint64_t nowNs) {
  return TCounterMath(device, nowNs).Reading(flat);
}

bool CounterOutput(TSimDevice& device, uint32_t flat, uint64_t nowNs) {
  return TCounterMath(device, nowNs).Output(flat);
}

uint8_t CounterStatus(TSimDevice& device, uint32_t flat, uint64_t nowNs) {
  TCounterMath math(device, nowNs);
  const TCounter& c = math.s.Counters[flat];
  // Bit 6 is set while no count is running. A running mode 3 counter with its output high gives
  // 0x80 + 0x30 + 6 = 0xB6.
  return static_cast<uint8_t>((math.Output(flat) ? 0x80 : 0) | (Running(c) ? 0 : 0x40) |
                              (c.bProgrammed ? 0x30 : 0) | c.Mode << 1);
}

void ProgramCounter(TSimDevice& device, uint32_t flat, uint8_t mode, uint64_t nowNs) {
  Restart(device, flat, nowNs, [mode](TCounter& c) {
    c.Mode = mode;
    c.bProgrammed = true;
    // The counter stands still until LoadCounter gives it a count; its output idles low in mode 0
    // and high otherwise.
    c.bLoaded = c.bTriggered = false;
    c.bIdleOut = mode != 0;
  });
}

void LoadCounter(TSimDevice& device, uint32_t flat, uint16_t count, uint64_t nowNs) {
  Restart(device, flat, nowNs, [count](TCounter& c) {
    c.Count = count;
    c.bLoaded = true;
    // Modes 1 and 5 need a new gate edge after every load.
    c.bTriggered = false;
  });
}

void GateCounter(TSimDevice& device, uint32_t flat, uint64_t nowNs) {
  const TCounter& c = CounterModel(device).Counters[flat];
  if (!c.bLoaded || c.Mode == 0 || c.Mode == 4) return;  // the gate only enables these
  Restart(device, flat, nowNs, [](TCounter& counter) { counter.bTriggered = true; });
}

void FreezeCounter(TSimDevice& device, uint32_t flat, bool freeze, uint64_t nowNs) {
  TCounterMath math(device, nowNs);
  TCounter& c = math.s.Counters[flat];
  if (c.bFrozen == freeze) return;
  // Ticks are banked under the old flag, and the mark is then renewed, so edges that pass during a
  // freeze are not counted.
  c.TicksBefore = math.Ticks(flat);
  c.bFrozen = freeze;
  c.ClockMark = math.ClockEdges(flat);
}

uint64_t CounterOutputRises(TSimDevice& device, uint32_t block, uint32_t counter, uint64_t nowNs) {
  uint32_t flat = block * kPerBlock + counter;
  if (counter >= kPerBlock || flat >= CounterCount(device)) return 0;
  return TCounterMath(device, nowNs).Rises(flat);
}

double CounterOutputHz(TSimDevice& device, uint32_t block, uint32_t counter) {
  uint32_t flat = block * kPerBlock + counter;
  if (counter >= kPerBlock || flat >= CounterCount(device)) return 0;
  // CounterCount above has already built the state, so it can be read directly.
  const TCounter& c = device.Counters.Counters[flat];
  if (!Running(c) || c.bFrozen || (c.Mode != 2 && c.Mode != 3) || Period(c) < 2) return 0;
  // A 10 MHz root clock with counts 1000 and 100 gives 10 kHz, then 100 Hz. If counter 1 is not
  // periodic, counter 2 gets 0 as well.
  double clock = counter == 2 ? CounterOutputHz(device, block, 1) : device.Counters.RootClock;
  return clock / Period(c);
}

}  // namespace travix::sim
