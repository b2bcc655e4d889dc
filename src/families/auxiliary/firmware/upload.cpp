// Loading firmware into devices that wait for it: the EZ-USB boot loader's memory is written
// while its processor is held in reset, then the processor is let run.
#include "families/auxiliary/firmware/loader.h"
#include "families/auxiliary/firmware/text_utils.h"
#include "core/setupdi.h"
#include "core/transport.h"
#include "protocol/memory_requests.h"
#include "api/impl.h"
#include "usbhost/interface_guids.h"
#include "usbhost/usbhost.h"

namespace travix {

namespace firmware {

namespace {

// The two codes that end a load early; a write failing with another code only counts as a refused
// chunk.
bool DeviceLeft(uint32_t code) { return code == ERROR_DEVICE_NOT_CONNECTED || code == ERROR_DEVICE_REMOVED; }

// Fills in the outcome and the counts of the report, whose Path must already be set. Once the
// device is open, each branch runs on to the one CloseHandle at the end.
void LoadDevice(const TPIDFirmData& firmware, TLoadReport& report) {
  HANDLE file = usbhost::CreateFileA(report.Path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                                     nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    report.Outcome = loCannotOpen;
    return;
  }
  uint8_t hold = 1;
  // The hold must come before the image, since the memory is written while the processor stands
  // still. If it is refused, no chunk is sent.
  if (RawCyUSBControlWrite(file, kLoaderRequest, kCpuControlAddress, 0, 1, &hold) != ERROR_SUCCESS) {
    report.Outcome = loHoldRefused;
  } else {
    // A chunk the loader refuses does not stop the rest; the device is let run either way. A
    // device that left is not loaded: writing the rest of the image to it only takes time.
    report.Outcome = loLoaded;
    // Chunks go out in file order, one request each, to the address in their own record.
    for (const THexChunk& chunk : firmware.FirmContent) {
      uint32_t code = RawCyUSBControlWrite(file, kLoaderRequest, chunk.Addr, 0, uint32_t(chunk.Data.size()),
                                           chunk.Data.data());
      if (DeviceLeft(code)) {
        report.Outcome = loDeviceLeft;
        break;
      }
      // The conditional picks which counter is incremented. A load with some FailedChunks still
      // ends as loLoaded, so callers must look at that count to see an incomplete image.
      ++(code == ERROR_SUCCESS ? report.Chunks : report.FailedChunks);
      if (code == ERROR_SUCCESS) report.Bytes += chunk.Data.size();
    }
    // The processor let run may re-enumerate before the request completes: its result is no
    // verdict on the load.
    uint8_t run = 0;
    if (report.Outcome == loLoaded) RawCyUSBControlWrite(file, kLoaderRequest, kCpuControlAddress, 0, 1, &run);
  }
  usbhost::CloseHandle(file);
}

}  // namespace

// Each device gets a fresh report, whose default outcome, loNoProductId, stands when the path
// names no ID. loNotListed is set before the entry is tested, and LoadDevice then overwrites it.
// Progress is called after the device's handle is closed, so the callback never runs with it open.
uint32_t LoadWaitingDevices(const TFirmwareList& list, const TLoadProgress& progress) {
  uint32_t loaded = 0;
  for (const std::string& path : EnumInterfacePaths(LoaderInterfaceGuid)) {
    TLoadReport report;
    report.Path = path;
    if (ProductIdOfPath(path, report.PID)) {
      const TPIDFirmData* entry = FindFirmware(list, report.PID);
      report.Outcome = loNotListed;
      if (entry) LoadDevice(*entry, report);
    }
    if (report.Outcome == loLoaded) ++loaded;
    if (progress) progress(report);
  }
  return loaded;
}

}  // namespace firmware

// The return value is the count, so errors travel through SetLastError: 0 with ERROR_SUCCESS means
// that no device was loaded, not that the call failed. A null list is treated as an empty one.
uint32_t impl::TRAVIX_UploadD15LoFirmwaresByPID(const char* pList) {
  uint32_t loaded = 0;
  try {
    firmware::TFirmwareList list = firmware::BuildFirmwareList(pList ? pList : "", firmware::ReadFileToString);
    // Counted as each device is done, so an error part-way still reports the devices loaded.
    firmware::LoadWaitingDevices(list, [&](const firmware::TLoadReport& report) {
      if (report.Outcome == firmware::loLoaded) ++loaded;
    });
  } catch (...) {
    // No exception leaves this function; the count gathered so far is still returned beside the
    // error.
    SetLastError(ERROR_INTERNAL_ERROR);
    return loaded;
  }
  SetLastError(ERROR_SUCCESS);
  return loaded;
}

uint32_t impl::TRAVIX_UploadFirmware() { return ERROR_NOT_SUPPORTED; }

namespace {

uint32_t OutcomeCode(firmware::TLoadOutcome outcome) {
  switch (outcome) {
    case firmware::loLoaded: return TRAVIX_FIRMWARE_LOADED;
    case firmware::loNoProductId: return TRAVIX_FIRMWARE_NO_PRODUCT_ID;
    case firmware::loNotListed: return TRAVIX_FIRMWARE_NOT_LISTED;
    case firmware::loCannotOpen: return TRAVIX_FIRMWARE_CANNOT_OPEN;
    case firmware::loHoldRefused: return TRAVIX_FIRMWARE_HOLD_REFUSED;
    case firmware::loDeviceLeft: return TRAVIX_FIRMWARE_DEVICE_LEFT;
  }
  // Reached only by a value outside the enumeration, as the switch returns for each enumerator.
  return TRAVIX_FIRMWARE_NOT_LISTED;
}

// Hands the caller a flat copy of the report. Path points into the report's own string and the
// structure is a local, so a callback that needs either later must copy it.
void Report(PTravixFirmwareProgress progress, void* context, const firmware::TLoadReport& report, uint32_t outcome) {
  if (!progress) return;
  TTravixFirmwareReport out{};
  out.StructSize = sizeof out;
  out.ProductId = outcome == TRAVIX_FIRMWARE_NO_PRODUCT_ID ? 0 : report.PID;
  out.Outcome = outcome;
  out.Records = uint32_t(report.Chunks);
  out.RefusedRecords = uint32_t(report.FailedChunks);
  out.Bytes = uint32_t(report.Bytes);
  out.Path = report.Path.c_str();
  progress(&out, context);
}

}  // namespace

// Works in two modes: with the list-only flag it reports the waiting devices without opening them
// and ignores pList and pImage; otherwise it builds the list and loads. Success means the pass was
// completed, even with no device loaded, so the count in pLoaded tells the result.
uint32_t impl::TRAVIX_LoadFirmwareList(const char* pList, const char* pImage, uint32_t Flags,
                                       PTravixFirmwareProgress pfnProgress, void* pContext, uint32_t* pLoaded) {
  if (Flags & ~TRAVIX_FIRMWARE_LIST_ONLY) return ERROR_INVALID_PARAMETER;
  // Cleared before the list is checked, so later errors leave 0 here; unknown flags return earlier
  // and leave the caller's value untouched.
  if (pLoaded) *pLoaded = 0;
  if (Flags & TRAVIX_FIRMWARE_LIST_ONLY) {
    for (const std::string& path : EnumInterfacePaths(LoaderInterfaceGuid)) {
      firmware::TLoadReport report;
      report.Path = path;
      bool bKnown = firmware::ProductIdOfPath(path, report.PID);
      Report(pfnProgress, pContext, report, bKnown ? TRAVIX_FIRMWARE_WAITING : TRAVIX_FIRMWARE_NO_PRODUCT_ID);
    }
    return ERROR_SUCCESS;
  }
  if (!pList) return ERROR_INVALID_PARAMETER;
  firmware::TFileReader reader = firmware::ReadFileToString;
  if (pImage) {
    std::string image = pImage;
    // The one image in memory stands in for each file named, so the path in a list line only has
    // to be non-empty. The lambda keeps its own copy of the text.
    reader = [image](const std::string&, std::string& text) { return text = image, true; };
  }
  firmware::TFirmwareList list = firmware::BuildFirmwareList(pList, reader);
  // Checked before the devices are enumerated: a list without one usable image is an error, and no
  // device is touched.
  if (list.empty()) return ERROR_INVALID_DATA;
  uint32_t loaded = firmware::LoadWaitingDevices(list, [&](const firmware::TLoadReport& report) {
    // Counted before the callback runs, so the callback can read a running total that includes the
    // device being reported.
    if (report.Outcome == firmware::loLoaded && pLoaded) ++*pLoaded;
    Report(pfnProgress, pContext, report, OutcomeCode(report.Outcome));
  });
  if (pLoaded) *pLoaded = loaded;
  return ERROR_SUCCESS;
}

}  // namespace travix
