// The 8254 requests of the simulated firmware: control words, counts, reads and gate selection.
// A request for a counter, mode or gate the device lacks stalls, as does one with a data stage
// or direction the request does not have.
#include <vector>

#include "protocol/counter_requests.h"
#include "sim/counter/counter_model.h"
#include "sim/firmware.h"

namespace travix::sim::firmware {

namespace {

constexpr uint32_t kPerBlock = 3;

// Block in the value's low byte, a counter number beside it; false when the device lacks it.
bool CounterAt(TSimDevice& device, uint32_t block, uint32_t counter, uint32_t& flat) {
  flat = block * kPerBlock + counter;
  return counter < kPerBlock && flat < CounterCount(device);
}

// A control word: counter select in bits 7-6, low then high byte (11) in bits 5-4, the mode in
// bits 3-1, binary counting. Other read/write modes, BCD and the read-back command are not
// simulated.
bool ControlWordAt(TSimDevice& device, uint16_t value, uint32_t& flat, uint8_t& mode) {
  uint8_t word = static_cast<uint8_t>(value >> 8);
  mode = (word >> 1) & 7;
  return (word & 0x31) == 0x30 && mode <= 5 && CounterAt(device, value & 0xFF, word >> 6, flat);
}

bool OutWithoutData(const TControlRequest& request) { return !request.bIn() && request.Setup.Length == 0; }

void PutWord(uint8_t* bytes, uint16_t word) {
  bytes[0] = static_cast<uint8_t>(word);
  bytes[1] = static_cast<uint8_t>(word >> 8);
}

}  // namespace

uint32_t CounterRead(TSimDevice& device, TControlRequest& request) {
  uint32_t flat = 0;
  const auto& setup = request.Setup;
  if (!request.bIn() || setup.Index != 0 || !CounterAt(device, setup.Value & 0xFF, setup.Value >> 8, flat))
    return ERROR_GEN_FAILURE;
  uint64_t now = Now();
  uint8_t reply[3];
  PutWord(reply, CounterReading(device, flat, now));
  reply[2] = CounterStatus(device, flat, now);
  return Answer(request, reply, sizeof reply);
}

uint32_t CounterMode(TSimDevice& device, TControlRequest& request) {
  uint32_t flat = 0;
  uint8_t mode = 0;
  if (!OutWithoutData(request) || request.Setup.Index != 0 || !ControlWordAt(device, request.Setup.Value, flat, mode))
    return ERROR_GEN_FAILURE;
  ProgramCounter(device, flat, mode, Now());
  return 0;
}

uint32_t CounterLoad(TSimDevice& device, TControlRequest& request) {
  uint32_t flat = 0;
  uint16_t value = request.Setup.Value;
  uint8_t select = static_cast<uint8_t>(value >> 8);
  if (!OutWithoutData(request) || (select & 0x3F) != 0 || !CounterAt(device, value & 0xFF, select >> 6, flat))
    return ERROR_GEN_FAILURE;
  LoadCounter(device, flat, request.Setup.Index, Now());
  return 0;
}

// Out: mode and count. In: the same, answering what the counter read just before, so a caller
// can take a measurement and restart the counter in one request.
uint32_t CounterModeLoad(TSimDevice& device, TControlRequest& request) {
  uint32_t flat = 0;
  uint8_t mode = 0;
  bool bShape = request.bIn() ? request.Setup.Length > 0 : OutWithoutData(request);
  if (!bShape || !ControlWordAt(device, request.Setup.Value, flat, mode)) return ERROR_GEN_FAILURE;
  uint64_t now = Now();
  uint8_t before[2];
  PutWord(before, CounterReading(device, flat, now));
  ProgramCounter(device, flat, mode, now);
  LoadCounter(device, flat, request.Setup.Index, now);
  return request.bIn() ? Answer(request, before, sizeof before) : 0;
}

uint32_t CounterSelectGate(TSimDevice& device, TControlRequest& request) {
  TCounterState& state = CounterModel(device);
  if (!OutWithoutData(request) || request.Setup.Index != 0 || !state.bGateSelectable ||
      request.Setup.Value >= CounterCount(device))
    return ERROR_GEN_FAILURE;
  state.SelectedGate = request.Setup.Value;
  return 0;
}

// Every counter's reading, flat order; the latched form reads them at one instant and adds a
// byte with the outputs of block 0's counters (bit n for counter n).
uint32_t CounterReadAll(TSimDevice& device, TControlRequest& request) {
  uint32_t counters = CounterCount(device);
  const auto& setup = request.Setup;
  if (!request.bIn() || setup.Value != 0 || setup.Index != 0 || counters == 0) return ERROR_GEN_FAILURE;
  bool bLatched = setup.Request == kCounterReadLatchedRequest;
  uint64_t now = Now();
  std::vector<uint8_t> reply(2 * counters + (bLatched ? 1 : 0));
  for (uint32_t flat = 0; flat < counters; ++flat) PutWord(&reply[2 * flat], CounterReading(device, flat, now));
  if (bLatched)
    for (uint32_t counter = 0; counter < kPerBlock; ++counter)
      reply.back() |= static_cast<uint8_t>(CounterOutput(device, counter, now) << counter);
  return Answer(request, reply.data(), static_cast<uint32_t>(reply.size()));
}

}  // namespace travix::sim::firmware
