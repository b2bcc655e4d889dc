/*
 * Control requests are routed to the firmware handlers here. The flat table of class, request code
 * and handler is turned at compile time into an array with one short handler list per code, so a
 * request costs one array lookup and at most a few calls. DispatchControl picks the list from the
 * setup packet and offers the request to its handlers in turn until one claims it. Nothing here is
 * written at run time; all state is in the device and the request passed along.
 */
#include <algorithm>
#include <array>

#include "protocol/adc_requests.h"
#include "protocol/auxiliary_requests.h"
#include "protocol/counter_requests.h"
#include "protocol/dac_requests.h"
#include "protocol/dio_requests.h"
#include "protocol/identity_requests.h"
#include "protocol/memory_requests.h"
#include "protocol/stream_requests.h"
#include "sim/firmware.h"

namespace travix::sim {

namespace {

// Order matters only between rows with the same class and code: the earlier row is asked first.
// kLoaderRequest goes to LoaderMemory before CpuControl, and kExtendedRequest to DioExtended
// before DefaultsCommand, so the earlier handler must return kNotThisHandler for the later one to
// be reached.
constexpr TRequestEntry kRequests[] = {
    {rcStandard, kGetDescriptorRequest, firmware::GetDescriptor},
    {rcVendor, kNameRequest, firmware::GetName},
    {rcVendor, kLoaderRequest, firmware::LoaderMemory},
    {rcVendor, kEepromRequest, firmware::Eeprom},
    {rcVendor, kFirmwareVersionRequest, firmware::FirmwareVersion},
    {rcVendor, kFlashRequest, firmware::FlashData},
    {rcVendor, kFlashEraseRequest, firmware::FlashErase},

    // ---- dio ----
    {rcVendor, kDioWriteRequest, firmware::DioWrite},
    {rcVendor, kDioReadRequest, firmware::DioRead},
    {rcVendor, kDioConfigureRequest, firmware::DioConfigure},
    {rcVendor, kDioConfigurationQueryRequest, firmware::DioConfigurationQuery},
    {rcVendor, kDioLatchRecordRequest, firmware::DioLatchRecord},
    {rcVendor, kDioDebouncedRequest, firmware::DioDebounced},
    {rcVendor, kDioConfigureMaskedRequest, firmware::DioConfigureMasked},
    {rcVendor, kExtendedRequest, firmware::DioExtended},
    {rcVendor, kDioWordRequest, firmware::DioWord},
    {rcVendor, kDioStreamStartOutputRequest, firmware::DioStreamStartOutput},
    {rcVendor, kDioStreamStartInputRequest, firmware::DioStreamStartInput},
    {rcVendor, kDioStreamClocksRequest, firmware::DioStreamClocks},
    {rcVendor, kDioSpiWriteRequest, firmware::DioSpiWrite},
    {rcVendor, kDioSpiReadRequest, firmware::DioSpiRead},
    // ---- end dio ----

    // ---- counter ----
    {rcVendor, kCounterReadRequest, firmware::CounterRead},
    {rcVendor, kCounterModeRequest, firmware::CounterMode},
    {rcVendor, kCounterLoadRequest, firmware::CounterLoad},
    {rcVendor, kCounterModeLoadRequest, firmware::CounterModeLoad},
    {rcVendor, kCounterSelectGateRequest, firmware::CounterSelectGate},
    {rcVendor, kCounterReadAllRequest, firmware::CounterReadAll},
    {rcVendor, kCounterReadLatchedRequest, firmware::CounterReadAll},
    {rcVendor, kCounterWaitGatesRequest, firmware::CounterWaitGates},
    {rcVendor, kCounterEndWaitGatesRequest, firmware::CounterEndWaitGates},
    // ---- end counter ----

    // ---- adc ----
    {rcVendor, kAdcCalQueryRequest, firmware::AdcCalQuery},
    {rcVendor, kAdcCalNoticeRequest, firmware::AdcCalNotice},
    {rcVendor, kAdcAcquireRequest, firmware::AdcAcquire},
    {rcVendor, kAdcConfigWriteRequest, firmware::AdcConfigWrite},
    {rcVendor, kAdcStartRequest, firmware::AdcStart},
    {rcVendor, kAdcConfigReadRequest, firmware::AdcConfigRead},
    // ---- end adc ----

    // ---- adcbulk ----
    {rcVendor, kFastScanSwitchRequest, firmware::FastScanSwitch},
    // ---- end adcbulk ----

    // ---- adcstream ----
    {rcVendor, kStreamRequest, firmware::AdcStreamControl},
    {rcVendor, kStreamClockedStartRequest, firmware::AdcStreamClockedStart},
    // ---- end adcstream ----

    // ---- dac ----
    {rcVendor, kDacStreamControlRequest, firmware::DacStreamControl},
    {rcVendor, kDacStreamClearRequest, firmware::DacStreamClear},
    {rcVendor, kDacSampleClockRequest, firmware::DacSampleClock},
    {rcVendor, kDacImmediateRequest, firmware::DacImmediate},
    {rcVendor, kDacBoardRangeRequest, firmware::DacBoardRange},
    {rcVendor, kDacChannelCalRequest, firmware::DacChannelCal},
    // ---- end dac ----

    // ---- auxiliary ----
    {rcVendor, kLoaderRequest, firmware::CpuControl},
    {rcVendor, kFifoClearMethod1Request, firmware::FifoClear},
    {rcVendor, kFifoClearMethod0Request, firmware::FifoClear},
    {rcVendor, kFifoClearMethod86Request, firmware::FifoClear},
    {rcVendor, kFifoClearMethod5Request, firmware::FifoClear},
    {rcVendor, kStreamStatusRequest, firmware::StreamStatus},
    {rcVendor, kExtendedRequest, firmware::DefaultsCommand},
    {rcVendor, kSyncClockRequest, firmware::SyncClock},
    {rcVendor, kZrtDebounceRequest, firmware::ZrtDebounce},
    {rcVendor, kCombinedWriteRequest, firmware::CombinedWrite},
    // ---- end auxiliary ----
};

// Indexed by class << 8 | request, made at compile time. A code that several families share
// (0x3C, 0xBC, ...) has one handler per family, tried in table order: each answers
// kNotThisHandler for what belongs to another.
constexpr size_t kMaxHandlersPerCode = 4;
using THandlerList = std::array<TRequestHandler, kMaxHandlersPerCode>;

// A vendor request 0x3C gives 2 << 8 | 0x3C = 0x23C. The class must stay below 4, or the code
// falls outside the 4 * 256 arrays.
constexpr size_t CodeOf(const TRequestEntry& entry) { return size_t(entry.Class) << 8 | entry.Request; }

// The most handlers any one code has.
constexpr size_t MostHandlersPerCode() {
  std::array<size_t, 4 * 256> used{};
  size_t most = 0;
  // The increment comes first, so the value compared already counts this entry.
  for (const TRequestEntry& entry : kRequests) most = std::max(most, ++used[CodeOf(entry)]);
  return most;
}
// Without this limit a fifth handler for one code would be stored past the end of its list in
// MakeHandlers.
static_assert(MostHandlersPerCode() <= kMaxHandlersPerCode, "too many handlers for one request code");

// The lists are filled by count: testing a function pointer against null is no constant
// expression under the sanitizers.
constexpr std::array<THandlerList, 4 * 256> MakeHandlers() {
  // Value-initialised, so slots that no entry fills stay null; DispatchControl relies on that to
  // find the end of a list.
  std::array<THandlerList, 4 * 256> handlers{};
  std::array<size_t, 4 * 256> used{};
  for (const TRequestEntry& entry : kRequests) {
    size_t code = CodeOf(entry);
    // The old count is the slot and the new one the next free slot, so each list fills from 0
    // without gaps and in table order: LoaderMemory lands in slot 0 of its code, CpuControl in
    // slot 1.
    handlers[code][used[code]++] = entry.Handler;
  }
  return handlers;
}

constexpr std::array<THandlerList, 4 * 256> kHandlers = MakeHandlers();

}  // namespace

uint32_t DispatchControl(TSimDevice& device, TControlRequest& request) {
  // Bits 5 and 6 of RequestType are the class: 0xC0 >> 5 is 6, and 6 & 3 is 2, rcVendor. Direction
  // and recipient are dropped, so 0x40 and 0xC0 reach the same handlers, which have to tell them
  // apart themselves. The index is at most 3 << 8 | 255 = 1023, so no request can leave the array.
  const THandlerList& list = kHandlers[((request.Setup.RequestType >> 5) & 3) << 8 | request.Setup.Request];
  for (TRequestHandler handler : list) {
    if (!handler) break;
    uint32_t result = handler(device, request);
    // Any other result is final, an error too: a handler that refuses a request it recognises
    // keeps the later ones from seeing it.
    if (result != kNotThisHandler) return result;
  }
  // Reached when the code has no handler or each one passed the request on; the transfer then ends
  // as a stall, and kNotThisHandler never gets out to the caller.
  return ERROR_GEN_FAILURE;
}

}  // namespace travix::sim
