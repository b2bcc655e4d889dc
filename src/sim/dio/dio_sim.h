// The digital firmware's pieces other simulated families may use. Every call needs the
// device's Mutex held.
//
// Digital stream, for products whose DAC runs off it: the clock block (0xBD) is decoded into
// DioOf(device).Stream.Clocks (the DAC clock is the write clock); samples written to the stream
// arrive on bulk OUT 0x02 and are captured there like any OUT data; the input stream on 0x86 is
// produced by a source SetDioStreamInput installs.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/sim_device.h"

namespace travix::sim {

// The device's digital state, shaped for its product on first use.
TDioState& DioOf(TSimDevice& device);

// The lines as a read (0x11) answers them: driven lines show the output latch, the others what
// drives them from outside.
std::vector<uint8_t> DioLineState(TSimDevice& device);

// The frequency an oscillator word (OCT << 12 | CODE << 2) selects: 2078 x 2^OCT / (2 - CODE/1024).
double OscWordFrequency(uint16_t word);

// Makes bulk IN 0x86 deliver these bytes (once, or over and over when repeat is set) as the
// input stream; empty bytes with repeat restore the counting samples. Installs the source on
// products with a digital stream whether or not a start request came (products whose DAC runs
// off the stream are opened without one).
void SetDioStreamInput(TSimDevice& device, std::vector<uint8_t> bytes, bool repeat);

// Whether the firmware version answer offers the extended command set (0x3C, 0x14, 0x15).
bool HasExtendedCommands(const TSimDevice& device);

}  // namespace travix::sim
