// The extended digital commands (sub-commands of 0x3C), the latch record (0x14), the debounced
// lines (0x15) and the SPI port (0xC0 write, 0xC1 read). 0x3C is shared with the power-on
// defaults: only this family's sub-commands are claimed.
#include <cstring>

#include "protocol/dio_requests.h"
#include "protocol/identity_requests.h"
#include "sim/dio/dio_sim.h"
#include "sim/firmware.h"

namespace travix::sim {

namespace {

constexpr uint32_t kAutomapBlockSize = kAutomapTableBytes + 1;
constexpr uint32_t kAutomapEntries = 32;
constexpr uint32_t kPwmBlockSize = kPwmBytes + 2;
constexpr uint32_t kPwmEntries = 8;

using TSubCommand = uint32_t (*)(TDioExtendedState& state, const TControlRequest& request);

bool IsBare(const TControlRequest& request) { return request.Setup.Value == 0 && request.Length == 0; }
bool HasOnly(const TControlRequest& request, uint32_t length) {
  return request.Setup.Value == 0 && request.Length == length;
}
uint16_t LittleWord(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

// The tick value travels in the setup packet's value field, so a request with data is refused and
// any value from 0 to 65535 is taken. bTickSet tells a tick of 0 from one that was never set.
uint32_t TickRate(TDioExtendedState& state, const TControlRequest& request) {
  if (request.Length != 0) return ERROR_GEN_FAILURE;
  state.TickValue = request.Setup.Value;
  state.bTickSet = true;
  return 0;
}

// The whole block: 64 table bytes, then the number of 2-byte entries they hold.
uint32_t AutomapTable(TDioExtendedState& state, const TControlRequest& request) {
  // Both checks come before the clear, so a refused block leaves the old table as it was. The
  // count limit also bounds the loop: entry 31, the last one allowed, reads bytes 62 and 63, still
  // ahead of the count byte. A count of 3 takes bytes 0 to 5 and ignores the rest of the table; a
  // count of 0 empties it.
  if (!HasOnly(request, kAutomapBlockSize)) return ERROR_GEN_FAILURE;
  uint32_t entries = request.Data[kAutomapBlockSize - 1];
  if (entries > kAutomapEntries) return ERROR_GEN_FAILURE;
  state.AutomapEntries.clear();
  for (uint32_t i = 0; i < entries; ++i) state.AutomapEntries.push_back(LittleWord(request.Data + 2 * i));
  return 0;
}

uint32_t AutomapClear(TDioExtendedState& state, const TControlRequest& request) {
  if (!IsBare(request)) return ERROR_GEN_FAILURE;
  state.AutomapEntries.clear();
  return 0;
}

// The divisors: one byte each.
template <uint8_t TDioExtendedState::*Field>
uint32_t SetByte(TDioExtendedState& state, const TControlRequest& request) {
  // The field is a template argument, so both divisors share this code and each instance still
  // fits the TSubCommand signature the table needs.
  if (!HasOnly(request, 1)) return ERROR_GEN_FAILURE;
  state.*Field = request.Data[0];
  return 0;
}

uint32_t AutomapAdd(TDioExtendedState& state, const TControlRequest& request) {
  // A full table refuses the entry and keeps its 32, the same limit AutomapTable applies to a
  // whole block.
  if (!HasOnly(request, 2) || state.AutomapEntries.size() >= kAutomapEntries) return ERROR_GEN_FAILURE;
  state.AutomapEntries.push_back(LittleWord(request.Data));
  return 0;
}

// Header byte, 16 PWM bytes, then the number of 2-byte entries among them.
uint32_t PwmBlock(TDioExtendedState& state, const TControlRequest& request) {
  // The length test has to stand first: it guarantees that the count byte, the last of the block,
  // is there to be read. The block is stored whole, including PWM bytes beyond the counted
  // entries.
  if (!HasOnly(request, kPwmBlockSize) || request.Data[kPwmBlockSize - 1] > kPwmEntries) return ERROR_GEN_FAILURE;
  state.PwmBlock.assign(request.Data, request.Data + kPwmBlockSize);
  return 0;
}

uint32_t DebounceConfig(TDioExtendedState& state, const TControlRequest& request) {
  // Any length up to the maximum is accepted, and one of zero leaves the stored configuration
  // empty.
  if (request.Setup.Value != 0 || request.Length > kDebounceConfigMaxBytes) return ERROR_GEN_FAILURE;
  state.DebounceConfig.assign(request.Data, request.Data + request.Length);
  return 0;
}

struct TSubCommandRow {
  uint16_t Index;
  TSubCommand Run;
};

constexpr TSubCommandRow kSubCommands[] = {
    {kDioTickRate, TickRate},
    {kDioAutomapTable, AutomapTable},
    {kDioAutomapClear, AutomapClear},
    {kDioAutomapDivisor, SetByte<&TDioExtendedState::AutomapDivisor>},
    {kDioAutomapAdd, AutomapAdd},
    {kDioPwm, PwmBlock},
    {kDioLatchDivisor, SetByte<&TDioExtendedState::LatchDivisor>},
    {kDioDebounceConfig, DebounceConfig},
};

// Null means the sub-command is not in this table, which DioExtended turns into kNotThisHandler.
TSubCommand FindSubCommand(uint16_t index) {
  for (const TSubCommandRow& row : kSubCommands)
    if (row.Index == index) return row.Run;
  return nullptr;
}

bool IsPlainIn(const TControlRequest& request) {
  return request.bIn() && request.Setup.Value == 0 && request.Setup.Index == 0;
}

}  // namespace

bool HasExtendedCommands(const TSimDevice& device) {
  return OffersExtendedCommands(device.FirmwareVersion.data());
}

namespace firmware {

// The order of the checks decides who answers 0x3C. IN requests and unknown sub-commands are
// passed on before the firmware version is looked at; a sub-command of this table on firmware
// without the extended set fails here and is not passed on.
uint32_t DioExtended(TSimDevice& device, TControlRequest& request) {
  TSubCommand run = request.bIn() ? nullptr : FindSubCommand(request.Setup.Index);
  if (!run) return kNotThisHandler;
  if (!HasExtendedCommands(device)) return ERROR_GEN_FAILURE;
  return run(DioOf(device).Extended, request);
}

uint32_t DioLatchRecord(TSimDevice& device, TControlRequest& request) {
  TDioState& dio = DioOf(device);
  if (!IsPlainIn(request) || !HasExtendedCommands(device) || dio.Shape.Ports == 0) return ERROR_GEN_FAILURE;
  std::vector<uint8_t>& record = dio.Extended.LatchRecord;
  uint32_t result = Answer(request, record.data(), static_cast<uint32_t>(record.size()));
  // Reading consumes the record, whatever Answer returned. The fill must follow Answer, which is
  // given the record's own bytes, and it keeps the vector's size at 3 x ports, the length
  // TRAVIX_SimDioExtended demands when it writes a new record.
  std::fill(record.begin(), record.end(), 0);
  return result;
}

// Replies with the same line state as a plain read (0x11); the stored DebounceConfig has no
// influence on it.
uint32_t DioDebounced(TSimDevice& device, TControlRequest& request) {
  if (!IsPlainIn(request) || !HasExtendedCommands(device) || DioOf(device).Shape.Ports == 0)
    return ERROR_GEN_FAILURE;
  std::vector<uint8_t> lines = DioLineState(device);
  return Answer(request, lines.data(), static_cast<uint32_t>(lines.size()));
}

// Index: the SPI address in the high byte, the register in the low byte; value: the byte.
uint32_t DioSpiWrite(TSimDevice& device, TControlRequest& request) {
  // The byte travels in the value field and there is no data stage, so values above 0xFF are
  // refused rather than cut down. Index 0x4012 addresses register 0x12 at SPI address 0x40, and
  // the whole index serves as the map key.
  if (!DioOf(device).Shape.bSpi || request.bIn() || request.Length != 0 || request.Setup.Value > 0xFF)
    return ERROR_GEN_FAILURE;
  DioOf(device).SpiRegisters[request.Setup.Index] = static_cast<uint8_t>(request.Setup.Value);
  return 0;
}

uint32_t DioSpiRead(TSimDevice& device, TControlRequest& request) {
  if (!DioOf(device).Shape.bSpi || !request.bIn() || request.Setup.Value != 0 || request.Setup.Length != 1)
    return ERROR_GEN_FAILURE;
  const auto& registers = DioOf(device).SpiRegisters;
  auto found = registers.find(request.Setup.Index);
  // A register never written reads 0. Using find instead of operator[] keeps a read from adding an
  // entry.
  uint8_t value = found == registers.end() ? 0 : found->second;
  return Answer(request, &value, 1);
}

}  // namespace firmware

}  // namespace travix::sim
