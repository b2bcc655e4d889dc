// FIFO clears and the stream status word: the status is the number of bytes waiting in the
// device's IN FIFO (bulk pipe 0x86), and every clear empties it.
#include <algorithm>

#include "sim/auxiliary/product_caps.h"
#include "sim/firmware.h"

namespace travix::sim::firmware {

namespace {

constexpr uint8_t kFifoPipe = 0x86;

}  // namespace

uint32_t FifoClear(TSimDevice& device, TControlRequest& request) {
  if (request.bIn() || !ProductCaps(device.ProductId).bClearFIFO) return ERROR_GEN_FAILURE;
  TByteRing& fifo = *device.PipeData(kFifoPipe);
  uint8_t scrap[4096];
  while (fifo.Take(scrap, sizeof scrap) > 0) {
  }
  ++device.Aux.FifoClears;
  device.Aux.LastFifoClear = request.Setup.Request;
  return 0;
}

uint32_t StreamStatus(TSimDevice& device, TControlRequest& request) {
  if (!request.bIn() || !ProductCaps(device.ProductId).bClearFIFO) return ERROR_GEN_FAILURE;
  uint32_t waiting = uint32_t(std::min<size_t>(device.PipeData(kFifoPipe)->Size(), UINT32_MAX));
  const uint8_t status[4] = {uint8_t(waiting), uint8_t(waiting >> 8), uint8_t(waiting >> 16), uint8_t(waiting >> 24)};
  return Answer(request, status, sizeof status);
}

}  // namespace travix::sim::firmware
