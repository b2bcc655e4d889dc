/*
 * Answers product ID queries through a replaceable callback kept in one atomic pointer.
 */
#include "usbhost/known_products.h"

#include <atomic>

namespace travix::usbhost {

namespace {
std::atomic<TKnownProductTest> gKnownProductTest{nullptr};
}  // namespace

void SetKnownProductTest(TKnownProductTest test) { gKnownProductTest.store(test); }

bool IsKnownProduct(uint16_t productId) {
  // Loaded once, so the null check and the call use the same pointer.
  TKnownProductTest test = gKnownProductTest.load();
  return test && test(productId);
}

}  // namespace travix::usbhost
