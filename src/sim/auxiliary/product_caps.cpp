/*
 * Derives the auxiliary handlers' view of a product from its firmware model on each call, so no
 * second capability table has to be kept in step.
 */
#include "sim/auxiliary/product_caps.h"

#include "sim/products.h"

namespace travix::sim {

TProductCaps ProductCaps(uint16_t productId) {
  const TFirmwareProduct product = FirmwareProduct(productId);
  TProductCaps caps;
  caps.DIOBytes = product.DioPorts;
  caps.ImmDACs = product.Dacs;
  caps.bClearFIFO = product.bClearFifo;
  caps.bDIODebounce = product.bDebounce;
  caps.bSetCustomClocks = product.bCustomClocks;
  caps.bDACDIOStream = product.bDacDioStream;
  return caps;
}

}  // namespace travix::sim
