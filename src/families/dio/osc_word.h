// The programmable oscillators of the digital stream (also the DAC clock of products whose DAC
// runs off that stream): a frequency as the 16-bit word that programs it.
#pragma once

#include <cstdint>

namespace travix {

// The frequency of octave oct (0..15) and code (0..1023): 2078 x 2^oct / (2 - code / 1024).
double OscFrequency(uint32_t oct, uint32_t code);

// Whether FrequencyToOscWord takes this frequency as given: not negative, not NaN. Callers
// refuse the others; given one, FrequencyToOscWord answers as for 0.
bool IsOscFrequency(double frequency);

// The word for the nearest frequency the oscillator makes, bytes exchanged for the wire (stored
// little-endian it goes high byte first), and the frequency replaced by the one the word makes.
// Frequencies above 40 MHz are taken as 40 MHz, those below 1039 Hz as 1039 Hz. A frequency of
// exactly 0 gives 0 and is left as it is.
uint16_t FrequencyToOscWord(double& frequency);

}  // namespace travix
