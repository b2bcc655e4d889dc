// The emulated USB bus of the libusb tests: a umockdev testbed whose usbdevfs nodes are
// answered by simulated devices (urb_device.h), so the library reaches the same firmware
// through real libusb. The testbed exists before the library starts libusb (a constructor of
// this binary), and a watcher follows the simulated devices: one that is unplugged or
// re-enumerates leaves the bus, its successor arrives.
#pragma once

#include <cstdint>
#include <string>

namespace travix::test {

// Puts a simulated device on the bus (an "add" event); returns its sysfs path.
std::string BridgePlug(uint32_t simId);
// Takes every device off the bus (a "remove" event first, as the kernel sends).
void BridgeUnplugAll();
// Waits (bounded) until libusb lists `count` devices of our vendor, among them one of
// `productId` unless it is 0; false on time-out.
bool BridgeWaitForListed(size_t count, uint16_t productId = 0);

}  // namespace travix::test
