#include "families/dac/dac_dio_path.h"

#include "core/device_table.h"
#include "families/dac/dac_common.h"
#include "families/dio/osc_word.h"
#include "protocol/dio_requests.h"
#include "api/impl.h"

namespace travix::dac {

uint32_t DioPathOpen(uint32_t index, double* pRate) {
  if (DeviceTable[index].bDIOOpen) return ERROR_TOO_MANY_OPEN_FILES;
  uint32_t code = impl::DIO_StreamOpen(index, 0);
  if (code) return code;
  if ((code = DioPathSetClock(index, pRate))) impl::DIO_StreamClose(index);
  return code;
}

// The DAC runs off the stream's write clock; the read clock is left at word 0.
uint32_t DioPathSetClock(uint32_t index, double* pRate) {
  if (!pRate || !IsOscFrequency(*pRate)) return ERROR_INVALID_PARAMETER;
  uint16_t word = FrequencyToOscWord(*pRate);  // bytes already in wire order
  uint8_t block[5] = {0, uint8_t(word), uint8_t(word >> 8), 0, 0};
  return impl::GenericVendorWrite(index, kDioStreamClocksRequest, 0, 0, sizeof block, block);
}

uint32_t DioPathWrite(uint32_t index, uint32_t count, const uint16_t* samples) {
  uint32_t done = 0;
  while (done < count) {
    uint32_t bytes = 0;
    uint32_t code = impl::DIO_StreamFrame(index, count - done, const_cast<uint16_t*>(samples + done), &bytes);
    // A frame that moves nothing and yet succeeds would repeat for ever: a short transfer.
    if (!code && bytes < 2) code = ERROR_HANDLE_EOF;
    if (code) {
      impl::DIO_StreamClose(index);
      DeviceTable[index].bDACOpen = false;  // the DAC stream was the digital stream
      return code;
    }
    done += bytes / 2;
  }
  return ERROR_SUCCESS;
}

uint32_t DioPathClose(uint32_t index) { return impl::DIO_StreamClose(index); }

}  // namespace travix::dac
