// The streaming DAC's output engine: requests 0xB0-0xB2, the sample words arriving on bulk
// 0x02, and the DAC clock of the products that drive their DAC through the digital stream.
#include "sim/dac/dac_firmware.h"
#include "sim/firmware.h"

namespace travix::sim {

namespace {

constexpr uint16_t kControlReset = 0x80;
constexpr uint16_t kControlStart = 1;
constexpr uint16_t kControlInterlock = 0x20;

bool PlainOut(const TControlRequest& request) { return !request.bIn() && request.Setup.Length == 0; }

void ClearReceived(TDacState& state) {
  state.Loaded.fill(0);
  state.PointFill = 0;
  state.Words = state.Points = state.Frames = state.StreamEnds = 0;
  state.HeldByte = -1;
}

// Once the clock runs, the channels show the point being played: the last one received.
void ShowLoaded(TDacState& state) {
  for (uint32_t channel = 0; channel < kStreamDacChannels; ++channel) dac::SetOutput(state, channel, state.Loaded[channel]);
}

void TakeStreamWord(TDacState& state, uint16_t word) {
  ++state.Words;
  if (state.PointFill < kStreamDacChannels) state.Loaded[state.PointFill] = word & 0x0FFF;
  ++state.PointFill;
  if (word & 0x2000) {
    ++state.Points;
    state.PointFill = 0;
  }
  if (word & 0x4000) ++state.Frames;
  if (word & 0x8000) ++state.StreamEnds;
}

void TakeWord(TDacState& state, uint16_t word) {
  if (state.bDioStream) {
    ++state.Words;
    dac::SetOutput(state, 0, word);  // each digital-stream sample is the DAC's next value
    return;
  }
  TakeStreamWord(state, word);
}

}  // namespace

namespace firmware {

uint32_t DacStreamControl(TSimDevice& device, TControlRequest& request) {
  TDacState& state = dac::State(device);
  if (!state.bStream || !PlainOut(request) || request.Setup.Index != 0) return ERROR_GEN_FAILURE;
  switch (request.Setup.Value) {
    case kControlReset:
      state.bClockRunning = false;
      ClearReceived(state);
      return 0;
    case kControlStart:
      state.bClockRunning = true;
      ShowLoaded(state);
      return 0;
    case kControlInterlock:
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

// Only the DAC's clock block: write clock set, no flags, read clock word 0. The digital
// stream's own clock settings belong to its handler.
uint32_t DacOscClock(TSimDevice& device, TControlRequest& request) {
  TDacState& state = dac::State(device);
  const uint8_t* data = request.Data;
  if (!state.bDioStream || request.bIn() || request.Length != 5 || data[0] != 0 || data[3] != 0 || data[4] != 0)
    return kNotThisHandler;
  state.OscWord = uint16_t(data[1] << 8 | data[2]);
  return 0;
}

void DacBulkOut(TSimDevice& device, uint8_t pipeId, const uint8_t* data, uint32_t length) {
  if (pipeId != 0x02 || length == 0) return;
  TDacState& state = dac::State(device);
  if (!state.bStream && !state.bDioStream) return;
  uint32_t i = 0;
  if (state.HeldByte >= 0) {
    TakeWord(state, uint16_t(state.HeldByte | data[0] << 8));
    state.HeldByte = -1;
    i = 1;
  }
  for (; i + 1 < length; i += 2) TakeWord(state, uint16_t(data[i] | data[i + 1] << 8));
  if (i < length) state.HeldByte = data[i];
  if (state.bStream && state.bClockRunning) ShowLoaded(state);
}

}  // namespace firmware

}  // namespace travix::sim
