// Gate waiting: between requests 0x27 and 0x29 the firmware reports edges on two chosen gate
// inputs as 16-bit values, those of the first gate on bulk pipe 0x82, those of the second on
// 0x86. A read of either pipe waits for the next event meanwhile, as a driver read does.
#include <memory>

#include "sim/counter/counter_model.h"
#include "sim/counter/gate_events.h"
#include "sim/firmware.h"

namespace travix::sim {

namespace {

constexpr uint8_t kGatePipes[2] = {0x82, 0x86};

class TGateSource : public TInSource {
 public:
  explicit TGateSource(uint32_t selector) : Selector(selector) {}

  uint32_t Read(TSimDevice& device, uint8_t* data, uint32_t length, uint64_t, uint64_t* retryAtNs) override {
    TCounterState& state = device.Counters;
    if (!state.bWaitingForGates) return 0;  // nothing coming: the pipe is idle again
    std::deque<uint8_t>& events = state.GateEvents[Selector];
    if (events.empty()) {
      ++state.GateReadsWaiting;
      *retryAtNs = kUntilWoken;
      return 0;
    }
    uint32_t moved = 0;
    for (; moved < length && !events.empty(); ++moved) {
      data[moved] = events.front();
      events.pop_front();
    }
    return moved;
  }

 private:
  const uint32_t Selector;
};

void StopWaiting(TSimDevice& device, TCounterState& state) {
  state.bWaitingForGates = false;
  for (uint32_t selector = 0; selector < 2; ++selector) {
    state.GateEvents[selector].clear();
    // Another family may have put its own source on pipe 0x86 since; that one stays.
    uint8_t pipe = kGatePipes[selector];
    if (state.GateSources[selector] && device.InSource(pipe) == state.GateSources[selector])
      device.SetInSource(pipe, nullptr);
    state.GateSources[selector] = nullptr;
  }
  device.WakeReaders();
}

}  // namespace

uint32_t RaiseGateEvent(TSimDevice& device, uint32_t gate, uint16_t value, uint64_t nowNs) {
  TCounterState& state = CounterModel(device);
  GateCounter(device, gate, nowNs);
  if (!state.bWaitingForGates) return 0;
  uint32_t queued = 0;
  for (uint32_t selector = 0; selector < 2; ++selector) {
    if (state.WaitGates[selector] != gate) continue;
    state.GateEvents[selector].push_back(static_cast<uint8_t>(value));
    state.GateEvents[selector].push_back(static_cast<uint8_t>(value >> 8));
    queued |= 1u << selector;
  }
  if (queued) device.WakeReaders();
  return queued;
}

namespace firmware {

uint32_t CounterWaitGates(TSimDevice& device, TControlRequest& request) {
  TCounterState& state = CounterModel(device);
  uint32_t first = request.Setup.Index & 0xFF, second = request.Setup.Index >> 8;
  uint32_t gates = CounterCount(device);
  if (request.bIn() || request.Setup.Length != 0 || request.Setup.Value != 0 || !state.bGateSelectable ||
      first >= gates || second >= gates)
    return ERROR_GEN_FAILURE;
  StopWaiting(device, state);  // a new pair replaces the old one and its unread events
  state.WaitGates = {static_cast<uint8_t>(first), static_cast<uint8_t>(second)};
  state.bWaitingForGates = true;
  for (uint32_t selector = 0; selector < 2; ++selector) {
    auto source = std::make_unique<TGateSource>(selector);
    state.GateSources[selector] = source.get();
    device.SetInSource(kGatePipes[selector], std::move(source));
  }
  return 0;
}

uint32_t CounterEndWaitGates(TSimDevice& device, TControlRequest& request) {
  TCounterState& state = CounterModel(device);
  const auto& setup = request.Setup;
  if (request.bIn() || setup.Length != 0 || setup.Value != 0 || setup.Index != 0 || !state.bGateSelectable)
    return ERROR_GEN_FAILURE;
  StopWaiting(device, state);
  return 0;
}

}  // namespace firmware

}  // namespace travix::sim
