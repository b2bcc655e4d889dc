// The streaming DAC's output engine: requests 0xB0-0xB2 and the sample words arriving on bulk
// 0x02. On the products that drive their DAC through the digital stream, the stream's samples
// (and its clock, request 0xBD, which the digital stream's firmware keeps) drive the DAC.
#include <algorithm>
#include <cstdint>

#include "protocol/dac_requests.h"
#include "sim/dac/dac_firmware.h"
#include "sim/firmware.h"

namespace travix::sim {

namespace {

bool PlainOut(const TControlRequest& request) { return !request.bIn() && request.Setup.Length == 0; }

void ClearReceived(TDacState& state) {
  state.Loaded.fill(0);
  state.Partial.fill(0);
  state.PartialFill = 0;
  state.Words = state.Points = state.Frames = state.StreamEnds = 0;
  state.HeldByte = -1;
}

// Once the clock runs, the channels show the last complete point received.
void ShowLoaded(TDacState& state) {
  for (uint32_t channel = 0; channel < kStreamDacChannels; ++channel) dac::SetOutput(state, channel, state.Loaded[channel]);
}

inline uint16_t WordAt(const uint8_t* bytes, size_t i) { return uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8); }

void AddToPartial(TDacState& state, const uint8_t* bytes, size_t first, size_t end) {
  for (size_t i = first; i < end && state.PartialFill < kStreamDacChannels; ++i)
    state.Partial[state.PartialFill++] = WordAt(bytes, i) & 0x0FFF;
}

// `count` whole words of a streaming DAC. Only the last complete point and the one after it
// matter for what the device shows, so the words are counted in one pass and looked at only
// from the last end-of-point mark on.
void TakeStreamWords(TDacState& state, const uint8_t* bytes, size_t count) {
  uint64_t points = 0, frames = 0, ends = 0;
  for (size_t i = 0; i < count; ++i) {
    uint16_t word = WordAt(bytes, i);
    points += word >> 13 & 1;
    frames += word >> 14 & 1;
    ends += word >> 15;
  }
  state.Words += count;
  state.Points += points;
  state.Frames += frames;
  state.StreamEnds += ends;
  if (points == 0) {
    AddToPartial(state, bytes, 0, count);
    return;
  }
  size_t last = count - 1;
  while (!(WordAt(bytes, last) & 0x2000)) --last;
  size_t start = last;
  while (start > 0 && !(WordAt(bytes, start - 1) & 0x2000)) --start;
  if (start > 0) state.PartialFill = 0;  // the point began inside these words
  AddToPartial(state, bytes, start, last + 1);
  state.Loaded.fill(0);
  std::copy_n(state.Partial.begin(), std::min<uint32_t>(state.PartialFill, kStreamDacChannels), state.Loaded.begin());
  state.PartialFill = 0;
  AddToPartial(state, bytes, last + 1, count);
}

void TakeWords(TDacState& state, const uint8_t* bytes, size_t count) {
  if (count == 0) return;
  if (state.bStream) return TakeStreamWords(state, bytes, count);
  state.Words += count;
  dac::SetOutput(state, 0, WordAt(bytes, count - 1));  // each digital-stream sample is the DAC's next value
}

}  // namespace

namespace firmware {

uint32_t DacStreamControl(TSimDevice& device, TControlRequest& request) {
  TDacState& state = dac::State(device);
  if (!state.bStream || !PlainOut(request) || request.Setup.Index != 0) return ERROR_GEN_FAILURE;
  switch (request.Setup.Value) {
    case kDacControlReset:
      state.bClockRunning = false;
      ClearReceived(state);
      return 0;
    case kDacControlStart:
      state.bClockRunning = true;
      ShowLoaded(state);
      return 0;
    case kDacControlInterlock:
    case 0:
      state.bInterlock = request.Setup.Value != 0;
      return 0;
  }
  return ERROR_GEN_FAILURE;
}

uint32_t DacStreamClear(TSimDevice& device, TControlRequest& request) {
  TDacState& state = dac::State(device);
  if (!state.bStream || !PlainOut(request) || request.Setup.Value != 0 || request.Setup.Index != 0)
    return ERROR_GEN_FAILURE;
  ClearReceived(state);
  return 0;
}

uint32_t DacSampleClock(TSimDevice& device, TControlRequest& request) {
  TDacState& state = dac::State(device);
  // A divisor of 0 gives no clock.
  if (!state.bStream || !PlainOut(request) || request.Setup.Value != 0 || request.Setup.Index == 0)
    return ERROR_GEN_FAILURE;
  state.Divisor = request.Setup.Index;
  return 0;
}

void DacBulkOut(TSimDevice& device, uint8_t pipeId, const uint8_t* data, uint32_t length) {
  if (pipeId != 0x02 || length == 0) return;
  TDacState& state = dac::State(device);
  if (!state.bStream && !state.bDioStream) return;
  if (state.HeldByte >= 0) {  // the word split across two writes
    const uint8_t word[2] = {uint8_t(state.HeldByte), data[0]};
    TakeWords(state, word, 1);
    state.HeldByte = -1;
    ++data;
    --length;
  }
  TakeWords(state, data, length / 2);
  if (length % 2) state.HeldByte = data[length - 1];
  if (state.bStream && state.bClockRunning) ShowLoaded(state);
}

}  // namespace firmware

}  // namespace travix::sim
