// FIFO clearing, the stream status word, the streaming block size and the processor reset.
#include "core/device_table.h"
#include "protocol/auxiliary_requests.h"
#include "protocol/memory_requests.h"
#include "api/impl.h"

namespace travix {

namespace {

struct TClearMethod {
  uint32_t Method;
  uint8_t Request;
};

constexpr TClearMethod kClearMethods[] = {{0, kFifoClearMethod0Request},
                                          {1, kFifoClearMethod1Request},
                                          {5, kFifoClearMethod5Request},
                                          {86, kFifoClearMethod86Request}};

// 31 * 1048576, a multiple of 512, so rounding up an accepted size never passes it.
constexpr uint32_t kMaxStreamingBlockSize = 32505856;

// Integer division drops the remainder: (513 + 511) / 512 * 512 = 1024, while 512 stays 512. The
// sum must not wrap, which the maximum checked before the call ensures.
uint32_t RoundUp(uint32_t size, uint32_t multiple) { return (size + multiple - 1) / multiple * multiple; }

}  // namespace

uint32_t impl::TRAVIX_ClearFIFO(uint32_t DeviceIndex, uint32_t Method) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  if (!DeviceTable[DeviceIndex].bClearFIFO) return ERROR_BAD_TOKEN_TYPE;
  // Methods are matched by value, not used as an index, so 2 to 4 find no row and end in the error
  // without a request being sent.
  for (const TClearMethod& entry : kClearMethods)
    if (entry.Method == Method) return impl::GenericVendorWrite(DeviceIndex, entry.Request, 0, 0, 0, nullptr);
  return ERROR_INVALID_PARAMETER;
}

uint32_t impl::TRAVIX_GetStreamStatus(uint32_t DeviceIndex, uint32_t* pStatus) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  if (!DeviceTable[DeviceIndex].bClearFIFO) return ERROR_BAD_TOKEN_TYPE;
  if (!pStatus) return ERROR_NOACCESS;
  // The reply is joined low byte first, so 01 02 00 00 becomes 0x00000201. The caller's word is
  // written only after a full four-byte answer.
  uint8_t reply[4] = {};
  uint32_t size = sizeof reply;
  code = impl::GenericVendorRead(DeviceIndex, kStreamStatusRequest, 0, 0, &size, reply);
  if (code) return code;
  // A short answer would leave part of the word undefined: report it rather than guess.
  if (size < sizeof reply) return ERROR_INVALID_DATA;
  *pStatus = uint32_t(reply[0]) | uint32_t(reply[1]) << 8 | uint32_t(reply[2]) << 16 | uint32_t(reply[3]) << 24;
  return ERROR_SUCCESS;
}

uint32_t impl::TRAVIX_SetStreamingBlockSize(uint32_t DeviceIndex, uint32_t BlockSize) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  if (!slot.bDIOStream && !slot.bADCBulk) return ERROR_BAD_TOKEN_TYPE;
  if (BlockSize == 0 || BlockSize > kMaxStreamingBlockSize) return ERROR_INVALID_PARAMETER;
  // Both roundings may apply: 700 becomes 1024 here, and the next step leaves that alone because
  // 256 divides 512. With bDIOStream alone, 700 becomes 768.
  if (slot.bADCBulk) BlockSize = RoundUp(BlockSize, 512);
  if (slot.bDIOStream) BlockSize = RoundUp(BlockSize, 256);
  slot.StreamingBlockSize = BlockSize;
  return ERROR_SUCCESS;
}

uint32_t impl::TRAVIX_ResetChip(uint32_t DeviceIndex) {
  // Writing 1 holds the processor and 0 lets it run again; if the hold fails, the second write is
  // not sent.
  uint8_t hold = 0x01;
  uint32_t code = impl::GenericVendorWrite(DeviceIndex, kLoaderRequest, kCpuControlAddress, 0, 1, &hold);
  if (code) return code;
  uint8_t run = 0x00;
  return impl::GenericVendorWrite(DeviceIndex, kLoaderRequest, kCpuControlAddress, 0, 1, &run);
}

}  // namespace travix
