// The analog output of products whose DAC is driven through the digital stream: the DAC
// stream is the digital stream opened for writing, clocked by the stream's write oscillator.
#pragma once

#include <cstdint>

namespace travix::dac {

// 4 while a digital stream is open; else opens one for writing and sets its clock to *pRate
// (the oscillator's rate written back), closing it again when that fails.
uint32_t DioPathOpen(uint32_t index, double* pRate);
// Request 0xBD with the DAC clock block for *pRate.
uint32_t DioPathSetClock(uint32_t index, double* pRate);
// Writes all the samples through the digital stream. A failure (38 for a frame that moves
// nothing) closes the digital stream and with it the DAC stream.
uint32_t DioPathWrite(uint32_t index, uint32_t count, const uint16_t* samples);
uint32_t DioPathClose(uint32_t index);

}  // namespace travix::dac
