// The digital stream: open, clocks, frames and close. A frame moves straight between the
// caller's buffer and the bulk pipe, in pieces of the streaming block size, with no copy.
#include "core/device_table.h"
#include "core/transport.h"
#include "families/dio/dio_common.h"
#include "families/dio/osc_word.h"
#include "protocol/dio_requests.h"

namespace travix {

namespace {

constexpr uint8_t kInputPipe = 0x86;
constexpr uint8_t kOutputPipe = 0x02;

uint32_t PrepareStream(uint32_t& deviceIndex) {
  uint32_t code = PrepareDevice(deviceIndex);
  if (code) return code;
  return DeviceTable[deviceIndex].bDIOStream ? ERROR_SUCCESS : ERROR_BAD_TOKEN_TYPE;
}

// One piece of a frame; a failed transfer counts as nothing moved.
uint32_t MovePiece(uint32_t slotNumber, bool bRead, uint8_t* at, uint32_t bytes, uint32_t& moved) {
  moved = 0;
  uint32_t code = bRead ? BulkReadPipe(slotNumber, kInputPipe, at, bytes, &moved)
                        : impl::KBX_GenericBulkOut(slotNumber, kOutputPipe, at, bytes, &moved);
  if (code) moved = 0;
  return code;
}

// The block size is read for every piece: a change while a frame runs applies from the next.
uint32_t BlockSamples(const TDeviceData& slot) {
  return slot.StreamingBlockSize ? slot.StreamingBlockSize : DEFAULT_STREAMING_BLOCK_SIZE;
}

}  // namespace

uint32_t impl::DIO_StreamOpen(uint32_t DeviceIndex, uint32_t bIsRead) {
  uint32_t code = PrepareStream(DeviceIndex);
  if (code) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  if (slot.bDIOOpen) return ERROR_TOO_MANY_OPEN_FILES;
  slot.bDIORead = bIsRead != 0;
  const uint8_t start = bIsRead ? kDioStreamStartInputRequest : kDioStreamStartOutputRequest;
  // A DAC running off the stream has no start request of its own.
  if (!slot.bDACDIOStream) code = dio::SendOut(DeviceIndex, start, 0, 0, 0, nullptr);
  if (code == ERROR_SUCCESS) slot.bDIOOpen = true;
  return code;
}

uint32_t impl::DIO_StreamSetClocks(uint32_t DeviceIndex, double* pReadClockHz, double* pWriteClockHz) {
  uint32_t code = PrepareStream(DeviceIndex);
  if (code) return code;
  if (!pReadClockHz || !pWriteClockHz) return ERROR_INVALID_PARAMETER;
  if (!IsOscFrequency(*pReadClockHz) || !IsOscFrequency(*pWriteClockHz)) return ERROR_INVALID_PARAMETER;
  uint8_t block[5] = {};
  block[0] = uint8_t((*pWriteClockHz == 0.0 ? 1 : 0) | (*pReadClockHz == 0.0 ? 2 : 0));
  uint16_t write = FrequencyToOscWord(*pWriteClockHz);
  uint16_t read = FrequencyToOscWord(*pReadClockHz);
  // Each word is already arranged for the wire: stored little-endian, its high byte goes first.
  block[1] = uint8_t(write);
  block[2] = uint8_t(write >> 8);
  block[3] = uint8_t(read);
  block[4] = uint8_t(read >> 8);
  return dio::SendOut(DeviceIndex, kDioStreamClocksRequest, 0, 0, sizeof block, block);
}

uint32_t impl::DIO_StreamFrame(uint32_t DeviceIndex, uint32_t FramePoints, uint16_t* pFrameData,
                               uint32_t* pBytesTransferred) {
  if (pBytesTransferred) *pBytesTransferred = 0;
  uint32_t code = PrepareStream(DeviceIndex);
  if (code) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  if (!slot.bDIOOpen) return ERROR_FILE_NOT_FOUND;
  if (FramePoints == 0 || !pFrameData || !pBytesTransferred) return ERROR_INVALID_PARAMETER;
  bool bRead = slot.bDIORead;
  uint8_t* at = reinterpret_cast<uint8_t*>(pFrameData);
  uint32_t remaining = FramePoints, moved = 0;
  for (uint32_t block = BlockSamples(slot); block < remaining; block = BlockSamples(slot)) {
    uint32_t bytes = block * 2;
    code = MovePiece(DeviceIndex, bRead, at, bytes, moved);
    *pBytesTransferred += moved;
    if (moved < bytes) return ERROR_HANDLE_EOF;  // a full piece came up short or failed
    at += bytes;
    remaining -= block;
  }
  code = MovePiece(DeviceIndex, bRead, at, remaining * 2, moved);
  if (code == ERROR_SUCCESS) *pBytesTransferred += moved;
  return code;
}

uint32_t impl::DIO_StreamClose(uint32_t DeviceIndex) {
  uint32_t code = PrepareStream(DeviceIndex);
  if (code) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  if (!slot.bDIOOpen) return ERROR_FILE_NOT_FOUND;
  slot.bDIOOpen = false;
  return ERROR_SUCCESS;
}

}  // namespace travix
