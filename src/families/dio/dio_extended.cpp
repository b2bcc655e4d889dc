// The extended digital commands (sub-commands of request 0x3C): tick rate, automatic mapping,
// PWM, latch divisor and debounce configuration. Each first makes sure the firmware has them.
#include <cmath>
#include <cstring>

#include "core/capabilities.h"
#include "core/device_table.h"
#include "families/dio/dio_common.h"
#include "protocol/dio_requests.h"

namespace travix {

namespace {

constexpr double kTickClock = 12'000'000.0;

// The sub-command travels in the request's index field, which leaves the value field free for a
// parameter such as the tick rate.
uint32_t SendSubCommand(uint32_t slot, uint16_t subCommand, uint16_t value, uint32_t size, const void* data) {
  return dio::SendOut(slot, kExtendedRequest, value, subCommand, size, data);
}

// The table-like commands take an even count up to a limit; an odd count is made even and
// written back before anything is sent. 0, 998 or 24.
uint32_t TakeEvenCount(uint32_t* pByteCount, const void* data, uint32_t limit, uint32_t& count) {
  // The limit is tested on the count as given, before rounding, and a count over it is left
  // unchanged. A count of 5 becomes 4, and a count of 1 becomes 0, after which a null data pointer
  // is accepted.
  if (!pByteCount) return ERROR_NOACCESS;
  if (*pByteCount > limit) return ERROR_BAD_LENGTH;
  count = *pByteCount & ~1u;
  *pByteCount = count;
  return count && !data ? ERROR_NOACCESS : ERROR_SUCCESS;
}

// The divisor of the 12 MHz tick clock for a rate: 65535 for 0, held to 0..65535 otherwise.
uint16_t TickDivisor(double rate) {
  // Both ends are settled before the cast, since converting a double outside the range of uint16_t
  // is undefined. 1000 Hz gives 12000; rates below about 183.1 Hz end at 65535, and negative or
  // infinite ones at 0. NaN would pass every comparison, so the caller has to refuse it first.
  if (rate == 0.0) return 0xFFFF;
  double q = kTickClock / rate;
  if (q <= 0.0) return 0;
  if (q >= 65535.0) return 0xFFFF;
  return uint16_t(std::nearbyint(q));
}

// The device checks come before the pointer check, so an unusable device is reported even when
// pByte is null as well.
uint32_t SendByte(uint32_t DeviceIndex, uint16_t subCommand, const uint8_t* pByte) {
  uint32_t code = dio::PrepareExtended(DeviceIndex);
  if (code) return code;
  if (!pByte) return ERROR_NOACCESS;
  return SendSubCommand(DeviceIndex, subCommand, 0, 1, pByte);
}

}  // namespace

// The index is checked for firmware only after PrepareDevice has accepted it, and the first
// failure is the one returned.
uint32_t dio::PrepareExtended(uint32_t& deviceIndex) {
  uint32_t code = PrepareDevice(deviceIndex);
  return code ? code : RequireFirmware20(deviceIndex);
}

uint32_t impl::TRAVIX_SetGlobalTickRate(uint32_t DeviceIndex, double* pTickRateHz) {
  uint32_t code = dio::PrepareExtended(DeviceIndex);
  if (code) return code;
  if (!pTickRateHz) return ERROR_NOACCESS;
  if (std::isnan(*pTickRateHz)) return ERROR_INVALID_PARAMETER;
  // The device gets the divisor's complement in the value field, with no data stage: 1000 Hz has
  // divisor 12000 and sends 53535, while a rate of 0 sends 0. The caller's rate is only read; the
  // rounded one is not written back.
  return SendSubCommand(DeviceIndex, kDioTickRate, uint16_t(0xFFFF - TickDivisor(*pTickRateHz)), 0, nullptr);
}

uint32_t impl::DIO_Automap_SetTable(uint32_t DeviceIndex, uint8_t* pTable, uint32_t* pByteCount) {
  uint32_t code = dio::PrepareExtended(DeviceIndex);
  if (code) return code;
  uint32_t count = 0;
  if ((code = TakeEvenCount(pByteCount, pTable, kAutomapTableBytes, count))) return code;
  // The block has a fixed size whatever the count: the unused tail stays zero and the last byte
  // holds the number of two-byte entries. A count of 6 fills bytes 0 to 5 and stores 3 at the end.
  uint8_t block[kAutomapTableBytes + 1] = {};
  if (count) std::memcpy(block, pTable, count);
  block[kAutomapTableBytes] = uint8_t(count / 2);
  return SendSubCommand(DeviceIndex, kDioAutomapTable, 0, sizeof block, block);
}

uint32_t impl::DIO_Automap_ClearTable(uint32_t DeviceIndex) {
  uint32_t code = dio::PrepareExtended(DeviceIndex);
  return code ? code : SendSubCommand(DeviceIndex, kDioAutomapClear, 0, 0, nullptr);
}

uint32_t impl::DIO_Automap_SetTickDivisor(uint32_t DeviceIndex, uint8_t* pDivisor) {
  return SendByte(DeviceIndex, kDioAutomapDivisor, pDivisor);
}

uint32_t impl::DIO_Automap_AddEntry(uint32_t DeviceIndex, uint16_t* pEntry) {
  uint32_t code = dio::PrepareExtended(DeviceIndex);
  if (code) return code;
  if (!pEntry) return ERROR_NOACCESS;
  // The entry is split by shifts, so its low byte goes first on any host: 0x1234 is sent as 0x34,
  // 0x12.
  const uint8_t bytes[2] = {uint8_t(*pEntry), uint8_t(*pEntry >> 8)};
  return SendSubCommand(DeviceIndex, kDioAutomapAdd, 0, sizeof bytes, bytes);
}

uint32_t impl::DIO_PWM_SetAll(uint32_t DeviceIndex, uint8_t* pHeader, uint8_t* pPWMData, uint32_t* pByteCount) {
  uint32_t code = dio::PrepareExtended(DeviceIndex);
  if (code) return code;
  if (!pHeader) return ERROR_NOACCESS;
  uint32_t count = 0;
  if ((code = TakeEvenCount(pByteCount, pPWMData, kPwmBytes, count))) return code;
  // The header byte comes first, so the PWM data starts at offset 1 and the pair count sits after
  // the full data area, not after the bytes supplied.
  uint8_t block[kPwmBytes + 2] = {};
  block[0] = *pHeader;
  if (count) std::memcpy(block + 1, pPWMData, count);
  block[kPwmBytes + 1] = uint8_t(count / 2);
  return SendSubCommand(DeviceIndex, kDioPwm, 0, sizeof block, block);
}

uint32_t impl::DIO_Latch_SetDivisor(uint32_t DeviceIndex, uint8_t* pDivisor) {
  return SendByte(DeviceIndex, kDioLatchDivisor, pDivisor);
}

uint32_t impl::DIO_Deb_SetConfig(uint32_t DeviceIndex, uint8_t* pConfig, uint32_t* pByteCount) {
  uint32_t code = dio::PrepareExtended(DeviceIndex);
  if (code) return code;
  if (!pByteCount) return ERROR_NOACCESS;
  // Unlike the table commands, this one sends exactly the bytes given: an odd count stays odd,
  // nothing is padded and the caller's count is not rewritten. A count of 0 is valid with a null
  // pConfig and sends the command without data.
  uint32_t count = *pByteCount;
  if (count > kDebounceConfigMaxBytes) return ERROR_BAD_LENGTH;
  if (count && !pConfig) return ERROR_NOACCESS;
  return SendSubCommand(DeviceIndex, kDioDebounceConfig, 0, count, pConfig);
}

}  // namespace travix
