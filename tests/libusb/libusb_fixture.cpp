/*
 * Puts simulated devices on the emulated bus and holds the test until libusb lists them, so that
 * an enumeration never races an arrival. PlugReady builds on PlugAndFind, which attaches, calls
 * PutOnBus and then enumerates. ListedCount carries the expected number of devices from one
 * PutOnBus to the next. SetUp waits for an empty bus before the simulator's own set-up, and
 * TearDown empties the bus again.
 */
#include "libusb/libusb_fixture.h"

#include <cstdlib>

#include "core/device_table.h"
#include "usb_bridge.h"

namespace travix::test {

void TLibusbTest::SetUp() {
  setenv("TRAVIX_USB_VENDORS", "1209", 1);
  BridgeUnplugAll();
  ASSERT_TRUE(BridgeWaitForListed(0));
  TSimTest::SetUp();
}

void TLibusbTest::TearDown() {
  TSimTest::TearDown();
  BridgeUnplugAll();
  ListedCount = 0;
}

void TLibusbTest::PutOnBus(uint32_t simId) {
  BridgePlug(simId);
  // The count only grows during a test, so this wait cannot be met once a device put on the bus
  // earlier has left it.
  EXPECT_TRUE(BridgeWaitForListed(++ListedCount)) << "libusb did not see the device arrive";
}

uint32_t TLibusbTest::PlugAndFind(uint32_t productId, uint32_t driverPath, uint32_t* simId, uint64_t serialNumber,
                                  const char* name) {
  uint32_t id = Attach(productId, driverPath, serialNumber, name);
  if (simId) *simId = id;
  PutOnBus(id);
  return EnumerateAndFindNewSlot();
}

uint32_t TLibusbTest::PlugReady(uint32_t productId) {
  uint32_t sim = 0;
  uint32_t slot = PlugAndFind(productId, kWin, &sim);
  // Slot 0 is expected, so this must be the first device the test plugs.
  EXPECT_EQ(0u, slot);
  uint32_t index = slot;
  EXPECT_EQ(0u, PrepareDevice(index));
  TRAVIX_SimLogClear(sim);
  return sim;
}

}  // namespace travix::test
