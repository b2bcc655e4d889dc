// The TRAVIX_SimDio... calls (travix_sim.h): the digital firmware's state seen from outside.
#include <cstring>
#include <map>
#include <mutex>

#include "api/impl.h"
#include "sim/dio/dio_sim.h"
#include "sim/registry.h"

namespace travix::impl {

namespace {

using sim::TDioState;

// Low byte first, the order LittleWord reads in the firmware handlers: 0x1234 becomes 34 12.
std::vector<uint8_t> LittleWords(const std::vector<uint16_t>& words) {
  std::vector<uint8_t> bytes;
  for (uint16_t word : words) {
    bytes.push_back(static_cast<uint8_t>(word));
    bytes.push_back(static_cast<uint8_t>(word >> 8));
  }
  return bytes;
}

// An item's bytes; false for an unknown item.
bool ItemBytes(TDioState& dio, uint32_t item, std::vector<uint8_t>& bytes) {
  const sim::TDioExtendedState& ext = dio.Extended;
  switch (item) {
    case TRAVIX_SIM_DIO_TICK_VALUE:
      // Until a tick rate command arrives the bytes stay empty, so the caller sees size 0 and can
      // tell "never set" from a value of 0.
      if (ext.bTickSet) bytes = {static_cast<uint8_t>(ext.TickValue), static_cast<uint8_t>(ext.TickValue >> 8)};
      return true;
    case TRAVIX_SIM_DIO_AUTOMAP_TABLE: bytes = LittleWords(ext.AutomapEntries); return true;
    case TRAVIX_SIM_DIO_AUTOMAP_DIVISOR: bytes = {ext.AutomapDivisor}; return true;
    case TRAVIX_SIM_DIO_PWM_BLOCK: bytes = ext.PwmBlock; return true;
    case TRAVIX_SIM_DIO_LATCH_DIVISOR: bytes = {ext.LatchDivisor}; return true;
    case TRAVIX_SIM_DIO_DEBOUNCE_CONFIG: bytes = ext.DebounceConfig; return true;
    case TRAVIX_SIM_DIO_LATCH_RECORD: bytes = ext.LatchRecord; return true;
    case TRAVIX_SIM_DIO_DIRECTION: bytes = dio.Direction; return true;
    case TRAVIX_SIM_DIO_TRISTATE: bytes = dio.Tristate; return true;
  }
  return false;
}

// Reads or writes one entry of a sparse register space; entries never written read 0.
template <typename TKey, typename TValue>
void AccessEntry(std::map<TKey, TValue>& entries, TKey key, TValue* value, bool write) {
  // The value pointer is the source on a write and the destination on a read. TKey is deduced from
  // the map and from the key, so the caller's key must have exactly the map's key type.
  if (write) {
    entries[key] = *value;
    return;
  }
  auto found = entries.find(key);
  *value = found == entries.end() ? 0 : found->second;
}

}  // namespace

uint32_t TRAVIX_SimDioStream(uint32_t simId, TTravixSimDioStream* stream) {
  sim::TLockedDevice device(simId, stream != nullptr);
  // The null check on stream went into the constructor, so this test must pass before the device
  // or the pointer is used.
  if (uint32_t result = device.Result()) return result;
  TDioState& dio = sim::DioOf(*device);
  if (!dio.Shape.bStream) return ERROR_BAD_TOKEN_TYPE;
  const sim::TDioClocks& clocks = dio.Stream.Clocks;
  *stream = TTravixSimDioStream{dio.Stream.Starts, dio.Stream.bReading, clocks.Blocks, clocks.Flags,
                                clocks.WriteWord,  clocks.ReadWord,      clocks.WriteHz, clocks.ReadHz};
  return 0;
}

uint32_t TRAVIX_SimDioStreamInput(uint32_t simId, const void* data, uint32_t size, uint32_t repeat) {
  sim::TDeviceRef device = sim::FindPluggedDevice(simId);
  if (!device) return ERROR_FILE_NOT_FOUND;
  // Null data is allowed with size 0. Such an empty input brings back the counting samples when
  // repeat is 1 and delivers nothing when it is 0.
  if ((!data && size > 0) || repeat > 1) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(device->Mutex);
  // This check needs the lock because DioOf fills in the device's digital state on first use.
  if (!sim::DioOf(*device).Shape.bStream) return ERROR_BAD_TOKEN_TYPE;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  sim::SetDioStreamInput(*device, std::vector<uint8_t>(bytes, bytes + size), repeat != 0);
  return 0;
}

uint32_t TRAVIX_SimDioExtended(uint32_t simId, uint32_t item, void* data, uint32_t* size, uint32_t write) {
  // Null data is accepted only with a size of 0, which lets a caller ask for an item's length
  // first.
  sim::TLockedDevice device(simId, size && (data || *size == 0) && write <= 1);
  if (uint32_t result = device.Result()) return result;
  TDioState& dio = sim::DioOf(*device);
  std::vector<uint8_t> bytes;
  if (!ItemBytes(dio, item, bytes)) return ERROR_INVALID_PARAMETER;
  if (write) {
    // The latch record is the one writable item, and its size must match exactly: a product with 2
    // ports takes 6 bytes. Unknown items were already refused by ItemBytes, for reads and writes
    // alike.
    if (item != TRAVIX_SIM_DIO_LATCH_RECORD) return ERROR_INVALID_PARAMETER;
    if (*size != bytes.size()) return ERROR_BAD_LENGTH;
    if (*size) std::memcpy(dio.Extended.LatchRecord.data(), data, *size);
    return 0;
  }
  uint32_t room = *size;
  *size = static_cast<uint32_t>(bytes.size());
  // The needed size has been stored by now, so a caller with too small a buffer learns how much to
  // provide. Nothing is copied in that case; an empty item succeeds with size 0.
  if (room < bytes.size()) return ERROR_INSUFFICIENT_BUFFER;
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return 0;
}

uint32_t TRAVIX_SimDioWord(uint32_t simId, uint32_t address, uint16_t* value, uint32_t write) {
  sim::TLockedDevice device(simId, value && write <= 1);
  if (uint32_t result = device.Result()) return result;
  // There is no product check here, unlike the SPI call: each device has a word space, and an
  // address never written reads 0.
  AccessEntry(sim::DioOf(*device).Words, address, value, write != 0);
  return 0;
}

uint32_t TRAVIX_SimDioSpi(uint32_t simId, uint16_t index, uint8_t* value, uint32_t write) {
  sim::TLockedDevice device(simId, value && write <= 1);
  if (uint32_t result = device.Result()) return result;
  TDioState& dio = sim::DioOf(*device);
  if (!dio.Shape.bSpi) return ERROR_BAD_TOKEN_TYPE;
  // Works on the same map as requests 0xC0 and 0xC1, so a value written here is what the next SPI
  // read of that index returns.
  AccessEntry(dio.SpiRegisters, index, value, write != 0);
  return 0;
}

}  // namespace travix::impl
