// Until the digital stream is in place, the products that drive their DAC through it are not
// served.
#include "dac/dac_dio_path.h"

#include "platform/win32.h"

namespace travix::dac {

uint32_t DioPathOpen(uint32_t, double*) { return ERROR_NOT_SUPPORTED; }
uint32_t DioPathSetClock(uint32_t, double*) { return ERROR_NOT_SUPPORTED; }
uint32_t DioPathWrite(uint32_t, uint32_t, const uint16_t*) { return ERROR_NOT_SUPPORTED; }
uint32_t DioPathClose(uint32_t) { return ERROR_NOT_SUPPORTED; }

}  // namespace travix::dac
