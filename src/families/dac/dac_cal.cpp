// A DAC channel's calibration table: loaded from a text file into the device's flash, or erased.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/device_table.h"
#include "families/dac/cal_text.h"
#include "families/dac/dac_common.h"
#include "api/impl.h"

namespace travix {

namespace {

constexpr uint64_t kMaxFileBytes = 128ull << 20;  // a larger file is read only this far
constexpr uint32_t kTableBytes = DAC_CAL_WORDS * 2;
constexpr uint32_t kChannelFlashShift = 17;  // each channel owns two 64 KiB sectors

// Both keywords erase the table; the device then treats the channel as uncalibrated.
bool IsEraseKeyword(const char* name) { return std::strcmp(name, ":1TO1:") == 0 || std::strcmp(name, ":NONE:") == 0; }

uint32_t LastErrorOr(uint32_t fallback) {
  DWORD error = GetLastError();
  return error ? error : fallback;
}

uint32_t EraseTable(uint32_t index, uint32_t channel) {
  uint32_t code = impl::TRAVIX_FlashEraseSector(index, int32_t(2 * channel));
  return code ? code : impl::TRAVIX_FlashEraseSector(index, int32_t(2 * channel + 1));
}

struct TFileCloser {
  HANDLE file;
  ~TFileCloser() { CloseHandle(file); }
};

// The file's first 128 MiB at most. 0, 14, or the file operation's error (31 without one).
uint32_t ReadCalFile(const char* name, std::unique_ptr<uint8_t[]>& bytes, uint32_t& size) {
  HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastErrorOr(ERROR_GEN_FAILURE);
  TFileCloser closer{file};
  SetLastError(ERROR_SUCCESS);  // a low part of 0xFFFFFFFF is told from failure by the last error
  DWORD high = 0;
  DWORD low = GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && GetLastError()) return GetLastError();
  uint64_t fileSize = uint64_t(high) << 32 | low;
  size = uint32_t(fileSize < kMaxFileBytes ? fileSize : kMaxFileBytes);
  bytes.reset(new (std::nothrow) uint8_t[size + 1]);  // room for the parser's implied line end
  if (!bytes) return ERROR_OUTOFMEMORY;
  DWORD read = 0;
  SetLastError(ERROR_SUCCESS);
  BOOL ok = ReadFile(file, bytes.get(), size, &read, nullptr);
  if (!ok) return LastErrorOr(ERROR_GEN_FAILURE);
  if (read < size) return LastErrorOr(ERROR_GEN_FAILURE);
  return ERROR_SUCCESS;
}

std::vector<uint8_t> TableBytes(const std::vector<uint16_t>& table) {
  std::vector<uint8_t> bytes(kTableBytes);
  for (uint32_t k = 0; k < DAC_CAL_WORDS; ++k) {
    bytes[2 * k] = uint8_t(table[k]);
    bytes[2 * k + 1] = uint8_t(table[k] >> 8);
  }
  return bytes;
}

uint32_t LoadTable(uint32_t index, uint32_t channel, const char* name) {
  std::unique_ptr<uint8_t[]> text;
  uint32_t size = 0;
  uint32_t code = ReadCalFile(name, text, size);
  if (code) return code;
  std::vector<uint16_t> table(DAC_CAL_WORDS, 0);
  if ((code = ParseDacCalText(text.get(), size, table.data()))) return code;
  text.reset();
  if ((code = EraseTable(index, channel))) return code;
  std::vector<uint8_t> bytes = TableBytes(table);
  return impl::TRAVIX_FlashWrite(index, channel << kChannelFlashShift, kTableBytes, bytes.data());
}

}  // namespace

uint32_t impl::DACSetChannelCal(uint32_t DeviceIndex, uint32_t Channel, const char* pCalFile) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  const TDeviceData& slot = DeviceTable[DeviceIndex];
  if (slot.FlashSectors == 0 || !slot.bDACChannelCal) return ERROR_BAD_TOKEN_TYPE;
  if (Channel >= slot.ImmDACs) return ERROR_INVALID_ADDRESS;
  if (!pCalFile) return ERROR_INVALID_PARAMETER;
  if (!IsEraseKeyword(pCalFile)) return LoadTable(DeviceIndex, Channel, pCalFile);
  if ((code = EraseTable(DeviceIndex, Channel))) return code;
  return dac::SendRequest(DeviceIndex, kDacChannelCalRequest, 0, uint16_t(Channel));
}

}  // namespace travix
