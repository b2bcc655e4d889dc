// One whole waveform, written and started in one call, without a worker.
#include "core/device_table.h"
#include "families/dac/dac_common.h"
#include "families/dac/dac_dio_path.h"
#include "api/impl.h"

namespace travix {

namespace {


constexpr uint32_t kMaxSamples = 0x20000;
constexpr uint32_t kPieceSamples = 0x3E00;  // 31744 bytes per bulk write

uint32_t WriteSamples(uint32_t index, uint32_t count, uint16_t* samples) {
  uint32_t code = 0;
  while (count > kPieceSamples) {
    if ((code = impl::KBX_GenericBulkOut(index, dac::kOutPipe, samples, 2 * kPieceSamples, nullptr))) return code;
    samples += kPieceSamples;
    count -= kPieceSamples;
  }
  return impl::KBX_GenericBulkOut(index, dac::kOutPipe, samples, 2 * count, nullptr);
}

uint32_t ProcessThroughDio(uint32_t index, double* pRate, uint32_t count, uint16_t* samples) {
  uint32_t code = dac::DioPathOpen(index, pRate);
  if (code) return code;
  if (count > 0 && (code = dac::DioPathWrite(index, count, samples))) return code;
  return dac::DioPathClose(index);
}

}  // namespace

uint32_t impl::DACOutputProcess(uint32_t DeviceIndex, double* pClockHz, uint32_t NumSamples, uint16_t* pSamples) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  if (!dac::HasAnyDacStream(slot)) return ERROR_BAD_TOKEN_TYPE;
  if (dac::DacStreamBusy(slot)) return ERROR_TOO_MANY_OPEN_FILES;
  if (!pSamples && NumSamples) return ERROR_NOACCESS;
  // Both paths take one waveform of the same bounded size; the digital stream path would
  // otherwise stream any length and report success.
  if (NumSamples >= kMaxSamples) return ERROR_OUTOFMEMORY;
  if (slot.bDACDIOStream) return ProcessThroughDio(DeviceIndex, pClockHz, NumSamples, pSamples);
  if ((code = dac::ReadyOutput(DeviceIndex, pClockHz))) return code;
  if ((code = WriteSamples(DeviceIndex, NumSamples, pSamples))) return code;
  return dac::SendRequest(DeviceIndex, kDacStreamControlRequest, kDacControlStart, 0);
}

}  // namespace travix
