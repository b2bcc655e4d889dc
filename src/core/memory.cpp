// The EEPROM user area and the flash memory.
#include "core/device_table.h"
#include "protocol/memory_requests.h"
#include "api/impl.h"

namespace travix {

namespace {

constexpr uint32_t kUserAreaSize = 256;
constexpr uint32_t kEepromPiece = 32;

constexpr uint32_t kFlashReadEnd = 0x100000;
constexpr uint32_t kFlashWriteEnd = 0x200000;
constexpr uint32_t kFlashWritePiece = 4096;
// A request's length field holds 16 bits: longer reads go in pieces of the largest even size.
constexpr uint32_t kFlashReadPiece = 0xFFFE;

// Testing start first keeps the subtraction from wrapping. With start 250, a count of 6 just fits
// and 7 gives ERROR_BAD_LENGTH; start 256 gives ERROR_SEEK even for a count of 0.
uint32_t CheckUserArea(uint32_t start, uint32_t count) {
  if (start >= kUserAreaSize) return ERROR_SEEK;
  return count > kUserAreaSize - start ? ERROR_BAD_LENGTH : ERROR_SUCCESS;
}

// The device counts flash in 16-bit words: value = low 16 bits of the word address, index =
// the bits above.
uint16_t FlashValue(uint32_t byteAddress) { return uint16_t(byteAddress / 2); }
// 0x20000 bytes are 0x10000 words, so this quotient is what FlashValue cuts off. Byte address
// 0x30000 is word 0x18000: value 0x8000, index 1.
uint16_t FlashIndex(uint32_t byteAddress) { return uint16_t(byteAddress / 0x20000); }

// PrepareDevice and the flash capability, the first checks of every flash export.
uint32_t PrepareFlash(uint32_t& deviceIndex) {
  // The index may be used on DeviceTable only once PrepareDevice has accepted it, so the
  // capability check comes second.
  uint32_t code = PrepareDevice(deviceIndex);
  if (code) return code;
  return DeviceTable[deviceIndex].FlashSectors == 0 ? ERROR_BAD_TOKEN_TYPE : ERROR_SUCCESS;
}

}  // namespace

uint32_t impl::CustomEEPROMRead(uint32_t DeviceIndex, uint32_t StartAddress, uint32_t* pDataSize, uint8_t* pData) {
  if (!pDataSize) return ERROR_INVALID_PARAMETER;
  // The range is checked before the device, so a bad range gives its own code even when no device
  // is present; GenericVendorRead prepares the device later.
  uint32_t code = CheckUserArea(StartAddress, *pDataSize);
  if (code) return code;
  return impl::GenericVendorRead(DeviceIndex, kEepromRequest, uint16_t(kUserAreaBase + StartAddress), 0, pDataSize, pData);
}

uint32_t impl::CustomEEPROMWrite(uint32_t DeviceIndex, uint32_t StartAddress, uint32_t DataSize, uint8_t* pData) {
  uint32_t code = CheckUserArea(StartAddress, DataSize);
  if (code) return code;
  uint32_t address = StartAddress;
  // The loop stops with 1 to 32 bytes left for the request after it: 70 bytes go as 32, 32 and 6,
  // and 64 as 32 and 32. A DataSize of 0 skips the loop and still sends one empty request. When a
  // piece fails, the pieces before it are already written.
  for (; DataSize > kEepromPiece; DataSize -= kEepromPiece, address += kEepromPiece, pData += kEepromPiece) {
    code = impl::GenericVendorWrite(DeviceIndex, kEepromRequest, uint16_t(kUserAreaBase + address), 0, kEepromPiece, pData);
    if (code) return code;
  }
  return impl::GenericVendorWrite(DeviceIndex, kEepromRequest, uint16_t(kUserAreaBase + address), 0, DataSize, pData);
}

uint32_t impl::TRAVIX_FlashRead(uint32_t DeviceIndex, uint32_t StartAddress, uint32_t* pDataSize, uint8_t* pData) {
  uint32_t code = PrepareFlash(DeviceIndex);
  if (code) return code;
  if (!pDataSize) return ERROR_INVALID_PARAMETER;
  if (StartAddress >= kFlashReadEnd) return ERROR_SEEK;
  if (*pDataSize > kFlashReadEnd - StartAddress) return ERROR_BAD_LENGTH;
  *pDataSize &= ~1u;
  uint32_t wanted = *pDataSize, received = 0;
  // The body runs at least once, so a size of 0 still sends a request and reports the device's
  // answer. A read of 0x18000 bytes goes as 0xFFFE and then 0x8002; both are even, so each piece
  // starts on a whole word.
  do {
    uint32_t piece = wanted - received < kFlashReadPiece ? wanted - received : kFlashReadPiece;
    uint32_t size = piece;
    uint32_t address = StartAddress + received;
    code = impl::GenericVendorRead(DeviceIndex, kFlashRequest, FlashValue(address), FlashIndex(address), &size,
                             pData ? pData + received : nullptr);
    // *pDataSize is updated after each piece, so when a later piece fails it still counts the
    // bytes of the pieces before it.
    if (code) return code;
    received += size;
    *pDataSize = received;
    if (size < piece) break;  // the device answered short: report what came
  } while (received < wanted);
  return ERROR_SUCCESS;
}

uint32_t impl::TRAVIX_FlashWrite(uint32_t DeviceIndex, uint32_t StartAddress, uint32_t DataSize, uint8_t* pData) {
  uint32_t code = PrepareFlash(DeviceIndex);
  if (code) return code;
  if (StartAddress >= kFlashWriteEnd) return ERROR_SEEK;
  if (DataSize > kFlashWriteEnd - StartAddress) return ERROR_BAD_LENGTH;
  // Flash is addressed in words, so an odd last byte is dropped without an error: 4097 becomes
  // 4096, which then goes out as the single request after the loop.
  DataSize &= ~1u;
  uint32_t address = StartAddress;
  for (; DataSize > kFlashWritePiece; DataSize -= kFlashWritePiece, address += kFlashWritePiece, pData += kFlashWritePiece) {
    code = impl::GenericVendorWrite(DeviceIndex, kFlashRequest, FlashValue(address), FlashIndex(address), kFlashWritePiece,
                              pData);
    if (code) return code;
  }
  return impl::GenericVendorWrite(DeviceIndex, kFlashRequest, FlashValue(address), FlashIndex(address), DataSize, pData);
}

uint32_t impl::TRAVIX_FlashEraseSector(uint32_t DeviceIndex, int32_t Sector) {
  uint32_t code = PrepareFlash(DeviceIndex);
  if (code) return code;
  // FlashSectors is a count, so a device with 8 sectors takes 0 to 7. The sign is tested before
  // Sector is narrowed to 16 bits for the request's index field.
  if (Sector < 0 || Sector >= DeviceTable[DeviceIndex].FlashSectors) return ERROR_SEEK;
  return impl::GenericVendorWrite(DeviceIndex, kFlashEraseRequest, 0, uint16_t(Sector), 0, nullptr);
}

}  // namespace travix
