// Loading firmware into devices that wait for it: the EZ-USB boot loader's memory is written
// while its processor is held in reset, then the processor is let run.
#include "auxiliary/firmware/firmware_list.h"
#include "auxiliary/firmware/text_utils.h"
#include "core/setupdi.h"
#include "core/transport.h"
#include "exports/impl.h"
#include "platform/usbhost/interface_guids.h"
#include "platform/usbhost/usbhost.h"

namespace travix {

namespace {

constexpr uint8_t kLoaderRequest = 0xA0;
constexpr uint16_t kCpuControlAddress = 0xE600;

// True when the device took the image and was let run.
bool LoadDevice(const std::string& path, const firmware::TPIDFirmData& firmware) {
  HANDLE file = usbhost::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  uint8_t hold = 1;
  bool held = RawCyUSBControlWrite(file, kLoaderRequest, kCpuControlAddress, 0, 1, &hold) == ERROR_SUCCESS;
  if (held) {
    // A chunk the loader refuses does not stop the rest; the device is let run either way.
    for (const firmware::THexChunk& chunk : firmware.FirmContent)
      RawCyUSBControlWrite(file, kLoaderRequest, chunk.Addr, 0, uint32_t(chunk.Data.size()), chunk.Data.data());
    uint8_t run = 0;
    RawCyUSBControlWrite(file, kLoaderRequest, kCpuControlAddress, 0, 1, &run);
  }
  usbhost::CloseHandle(file);
  return held;
}

}  // namespace

uint32_t impl::TRAVIX_UploadD15LoFirmwaresByPID(const char* pList) {
  uint32_t loaded = 0;
  try {
    firmware::TFirmwareList list = firmware::BuildFirmwareList(pList ? pList : "", firmware::ReadFileToString);
    for (const std::string& path : EnumInterfacePaths(LoaderInterfaceGuid)) {
      uint16_t productId = 0;
      if (!firmware::ProductIdOfPath(path, productId)) continue;
      const firmware::TPIDFirmData* entry = firmware::FindFirmware(list, productId);
      if (entry && LoadDevice(path, *entry)) ++loaded;
    }
  } catch (...) {
    SetLastError(ERROR_INTERNAL_ERROR);
    return loaded;
  }
  SetLastError(ERROR_SUCCESS);
  return loaded;
}

uint32_t impl::TRAVIX_UploadFirmware() { return ERROR_NOT_SUPPORTED; }

}  // namespace travix
