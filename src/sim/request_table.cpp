#include <algorithm>
#include <array>

#include "sim/firmware.h"

namespace travix::sim {

namespace {

constexpr TRequestEntry kRequests[] = {
    {rcStandard, 0x06, firmware::GetDescriptor},
    {rcVendor, 0x06, firmware::GetName},
    {rcVendor, 0xA0, firmware::LoaderMemory},
    {rcVendor, 0xA2, firmware::Eeprom},
    {rcVendor, 0xA3, firmware::FirmwareVersion},
    {rcVendor, 0xB5, firmware::FlashData},
    {rcVendor, 0xFC, firmware::FlashErase},

    // ---- dio ----
    {rcVendor, 0x10, firmware::DioWrite},
    {rcVendor, 0x11, firmware::DioRead},
    {rcVendor, 0x12, firmware::DioConfigure},
    {rcVendor, 0x13, firmware::DioConfigurationQuery},
    {rcVendor, 0x14, firmware::DioLatchRecord},
    {rcVendor, 0x15, firmware::DioDebounced},
    {rcVendor, 0x1F, firmware::DioConfigureMasked},
    {rcVendor, 0x3C, firmware::DioExtended},
    {rcVendor, 0x50, firmware::DioWord},
    {rcVendor, 0xBB, firmware::DioStreamStartOutput},
    {rcVendor, 0xBC, firmware::DioStreamStartInput},
    {rcVendor, 0xBD, firmware::DioStreamClocks},
    {rcVendor, 0xC0, firmware::DioSpiWrite},
    {rcVendor, 0xC1, firmware::DioSpiRead},
    // ---- end dio ----

    // ---- counter ----
    {rcVendor, 0x20, firmware::CounterRead},
    {rcVendor, 0x21, firmware::CounterMode},
    {rcVendor, 0x22, firmware::CounterLoad},
    {rcVendor, 0x23, firmware::CounterModeLoad},
    {rcVendor, 0x24, firmware::CounterSelectGate},
    {rcVendor, 0x25, firmware::CounterReadAll},
    {rcVendor, 0x26, firmware::CounterReadAll},
    {rcVendor, 0x27, firmware::CounterWaitGates},
    {rcVendor, 0x29, firmware::CounterEndWaitGates},
    // ---- end counter ----

    // ---- adc ----
    {rcVendor, 0xBA, firmware::AdcCalQuery},
    {rcVendor, 0xBB, firmware::AdcCalNotice},
    {rcVendor, 0xBC, firmware::AdcAcquire},
    {rcVendor, 0xBE, firmware::AdcConfigWrite},
    {rcVendor, 0xBF, firmware::AdcStart},
    {rcVendor, 0xD2, firmware::AdcConfigRead},
    // ---- end adc ----

    // ---- adcbulk ----
    {rcVendor, 0xD4, firmware::FastScanSwitch},
    // ---- end adcbulk ----

    // ---- adcstream ----
    {rcVendor, 0xBC, firmware::AdcStreamControl},
    {rcVendor, 0xC5, firmware::AdcStreamClockedStart},
    // ---- end adcstream ----

    // ---- dac ----
    {rcVendor, 0xB0, firmware::DacStreamControl},
    {rcVendor, 0xB1, firmware::DacStreamClear},
    {rcVendor, 0xB2, firmware::DacSampleClock},
    {rcVendor, 0xB3, firmware::DacImmediate},
    {rcVendor, 0xB7, firmware::DacBoardRange},
    {rcVendor, 0xF0, firmware::DacChannelCal},
    // ---- end dac ----

    // ---- auxiliary ----
    {rcVendor, 0xA0, firmware::CpuControl},
    {rcVendor, 0x34, firmware::FifoClear},
    {rcVendor, 0x35, firmware::FifoClear},
    {rcVendor, 0x36, firmware::FifoClear},
    {rcVendor, 0x38, firmware::FifoClear},
    {rcVendor, 0xB4, firmware::StreamStatus},
    {rcVendor, 0x3C, firmware::DefaultsCommand},
    {rcVendor, 0xC4, firmware::SyncClock},
    {rcVendor, 0x18, firmware::ZrtDebounce},
    {rcVendor, 0x8C, firmware::CombinedWrite},
    // ---- end auxiliary ----
};

// Indexed by class << 8 | request, made at compile time. A code that several families share
// (0x3C, 0xBC, ...) has one handler per family, tried in table order: each answers
// kNotThisHandler for what belongs to another.
constexpr size_t kMaxHandlersPerCode = 4;
using THandlerList = std::array<TRequestHandler, kMaxHandlersPerCode>;

constexpr size_t CodeOf(const TRequestEntry& entry) { return size_t(entry.Class) << 8 | entry.Request; }

// The most handlers any one code has.
constexpr size_t MostHandlersPerCode() {
  std::array<size_t, 4 * 256> used{};
  size_t most = 0;
  for (const TRequestEntry& entry : kRequests) most = std::max(most, ++used[CodeOf(entry)]);
  return most;
}
static_assert(MostHandlersPerCode() <= kMaxHandlersPerCode, "too many handlers for one request code");

// The lists are filled by count: testing a function pointer against null is no constant
// expression under the sanitizers.
constexpr std::array<THandlerList, 4 * 256> MakeHandlers() {
  std::array<THandlerList, 4 * 256> handlers{};
  std::array<size_t, 4 * 256> used{};
  for (const TRequestEntry& entry : kRequests) {
    size_t code = CodeOf(entry);
    handlers[code][used[code]++] = entry.Handler;
  }
  return handlers;
}

constexpr std::array<THandlerList, 4 * 256> kHandlers = MakeHandlers();

}  // namespace

uint32_t DispatchControl(TSimDevice& device, TControlRequest& request) {
  const THandlerList& list = kHandlers[((request.Setup.RequestType >> 5) & 3) << 8 | request.Setup.Request];
  for (TRequestHandler handler : list) {
    if (!handler) break;
    uint32_t result = handler(device, request);
    if (result != kNotThisHandler) return result;
  }
  return ERROR_GEN_FAILURE;
}

}  // namespace travix::sim
