// Which product IDs the library knows. A provider that must tell a device's own interface from
// its loader's by the product ID asks here; the core, which holds the product table, answers
// (it sets the test as it loads). The host layer itself knows no product.
#pragma once

#include <cstdint>

namespace travix::usbhost {

using TKnownProductTest = bool (*)(uint16_t productId);

void SetKnownProductTest(TKnownProductTest test);
// False for every product until the core has set its test.
bool IsKnownProduct(uint16_t productId);

}  // namespace travix::usbhost
