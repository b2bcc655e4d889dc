// Loading firmware into devices that wait for it: the EZ-USB boot loader's memory is written
// while its processor is held in reset, then the processor is let run.
#include "auxiliary/firmware/loader.h"
#include "auxiliary/firmware/text_utils.h"
#include "core/setupdi.h"
#include "core/transport.h"
#include "exports/impl.h"
#include "platform/usbhost/interface_guids.h"
#include "platform/usbhost/usbhost.h"

namespace travix {

namespace firmware {

namespace {

constexpr uint8_t kLoaderRequest = 0xA0;
constexpr uint16_t kCpuControlAddress = 0xE600;

bool DeviceLeft(uint32_t code) { return code == ERROR_DEVICE_NOT_CONNECTED || code == ERROR_DEVICE_REMOVED; }

void LoadDevice(const TPIDFirmData& firmware, TLoadReport& report) {
  HANDLE file = usbhost::CreateFileA(report.Path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                                     nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    report.Outcome = loCannotOpen;
    return;
  }
  uint8_t hold = 1;
  if (RawCyUSBControlWrite(file, kLoaderRequest, kCpuControlAddress, 0, 1, &hold) != ERROR_SUCCESS) {
    report.Outcome = loHoldRefused;
  } else {
    // A chunk the loader refuses does not stop the rest; the device is let run either way. A
    // device that left is not loaded: writing the rest of the image to it only takes time.
    report.Outcome = loLoaded;
    for (const THexChunk& chunk : firmware.FirmContent) {
      uint32_t code = RawCyUSBControlWrite(file, kLoaderRequest, chunk.Addr, 0, uint32_t(chunk.Data.size()),
                                           chunk.Data.data());
      if (DeviceLeft(code)) {
        report.Outcome = loDeviceLeft;
        break;
      }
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

uint32_t impl::TRAVIX_UploadD15LoFirmwaresByPID(const char* pList) {
  uint32_t loaded = 0;
  try {
    firmware::TFirmwareList list = firmware::BuildFirmwareList(pList ? pList : "", firmware::ReadFileToString);
    // Counted as each device is done, so an error part-way still reports the devices loaded.
    firmware::LoadWaitingDevices(list, [&](const firmware::TLoadReport& report) {
      if (report.Outcome == firmware::loLoaded) ++loaded;
    });
  } catch (...) {
    SetLastError(ERROR_INTERNAL_ERROR);
    return loaded;
  }
  SetLastError(ERROR_SUCCESS);
  return loaded;
}

uint32_t impl::TRAVIX_UploadFirmware() { return ERROR_NOT_SUPPORTED; }

}  // namespace travix
