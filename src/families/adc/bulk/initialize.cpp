// ADC_Initialize: the configuration block and the calibration in one call.
#include "api/impl.h"
#include "os/win32.h"

namespace travix {

// No checks of its own: each step is the export it calls, with that export's checks.
uint32_t impl::ADC_Initialize(uint32_t DeviceIndex, uint8_t* pConfigBuf, uint32_t* pConfigBufSize,
                              const char* CalFileName) {
  if (pConfigBuf && pConfigBufSize && *pConfigBufSize != 0) {
    uint32_t code = ADC_SetConfig(DeviceIndex, pConfigBuf, pConfigBufSize);
    if (code) return code;
  }
  if (CalFileName) return ADC_SetCal(DeviceIndex, CalFileName);
  return ERROR_SUCCESS;
}

}  // namespace travix
