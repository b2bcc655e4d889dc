// The simulated 8254 counters: blocks of three counters counting in time. Counters 0 and 1 of
// every block count the product's root clock; counter 2 counts the rising edges of counter 1's
// output, so counters 1 and 2 divide the root clock in turn (the output-frequency pair).
//
// Nothing ticks: a count is worked out from the time asked about, so an idle device costs no
// CPU. Every function here needs the device's Mutex held; times are Now() values.
//
// Other families' firmware may watch a counter's output (an ADC scan started by counter 2 of
// block 0, an acquisition paced by it) with CounterOutputRises and CounterOutputHz. A control
// word that raises a counter's output wakes the device's bulk readers (WakeReaders), so a
// source waiting with TInSource::kUntilWoken looks at the rises again.
#pragma once

#include <cstdint>

#include "sim/sim_device.h"

namespace travix::sim {

// The number of rising edges a counter's output has made since the device was attached, up to
// nowNs: those its counting makes and those a control word makes (a control word drives the
// output low for mode 0 and high for any other mode, so mode 0 then mode 1 is one rising edge).
// 0 for a counter the product lacks.
uint64_t CounterOutputRises(TSimDevice& device, uint32_t block, uint32_t counter, uint64_t nowNs);

// The frequency in Hz of the pulse train or square wave on a counter's output while it counts
// in mode 2 or 3 from a running clock; 0 when it is idle, frozen, in another mode, or its clock
// (counter 1's output, for counter 2) is not periodic.
double CounterOutputHz(TSimDevice& device, uint32_t block, uint32_t counter);

// ---- the firmware's view (counter_firmware.cpp, counter_sim_exports.cpp) ----

// The device's counters, set up on first use; empty for a product without counters.
TCounterState& CounterModel(TSimDevice& device);
uint32_t CounterCount(TSimDevice& device);  // 3 per block

uint16_t CounterReading(TSimDevice& device, uint32_t flat, uint64_t nowNs);
// The 8254 status byte: output (bit 7), null count (bit 6), read/write mode (bits 5-4),
// mode (bits 3-1), binary (bit 0 clear).
uint8_t CounterStatus(TSimDevice& device, uint32_t flat, uint64_t nowNs);
bool CounterOutput(TSimDevice& device, uint32_t flat, uint64_t nowNs);

// A control word: the counter stops at its reading and waits for a count.
void ProgramCounter(TSimDevice& device, uint32_t flat, uint8_t mode, uint64_t nowNs);
// A count: modes 0, 2, 3 and 4 count from it at once, modes 1 and 5 at the next gate edge.
void LoadCounter(TSimDevice& device, uint32_t flat, uint16_t count, uint64_t nowNs);
// A rising edge on the counter's gate input: starts modes 1 and 5, restarts modes 2 and 3.
void GateCounter(TSimDevice& device, uint32_t flat, uint64_t nowNs);
// Holds (or lets go) the counter's clock; a held counter reads the same until let go.
void FreezeCounter(TSimDevice& device, uint32_t flat, bool freeze, uint64_t nowNs);

}  // namespace travix::sim
