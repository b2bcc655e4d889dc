#include "support/sim_fixture.h"

#include "core/device_table.h"
#include "core/enumeration.h"
#include "core/winusb_binding.h"
#include "usbhost/usbhost.h"

namespace travix::test {

// Slots are closed first: closing joins what a test left running (a scan that gave up waiting
// for its worker), and the binding below must not change under a thread still using it.
void TSimTest::ResetLibrary() {
  TRAVIX_RecordStop();  // a recording a test left running would take the next test's transfers
  for (uint32_t slot = 0; slot < DEVICE_SLOT_COUNT; ++slot) TRAVIX_CloseDevice(slot);
  TRAVIX_SimReset();
  TRAVIX_SimSetWinUsbAvailable(1);
  BindWinUsb();
  for (uint32_t slot = 0; slot < DEVICE_SLOT_COUNT; ++slot) {
    TRAVIX_CloseDevice(slot);
    DeviceTable[slot].bOpen = false;
    DeviceTable[slot].bFirmware20 = false;
    DeviceTable[slot].PID = 0;
    DeviceTable[slot].DevPath.clear();
  }
}

void TSimTest::SetUp() { ResetLibrary(); }
void TSimTest::TearDown() { ResetLibrary(); }

uint32_t TSimTest::Attach(uint32_t productId, uint32_t driverPath, uint64_t serialNumber, const char* name) {
  uint32_t simId = 0;
  EXPECT_EQ(0u, TRAVIX_SimAttach(productId, driverPath, serialNumber, name, &simId));
  return simId;
}

uint32_t TSimTest::AttachReady(uint32_t productId, uint32_t driverPath) {
  uint32_t sim = 0;
  uint32_t slot = AttachAndFind(productId, driverPath, &sim);
  EXPECT_EQ(0u, slot);
  uint32_t index = slot;
  EXPECT_EQ(0u, PrepareDevice(index));
  TRAVIX_SimLogClear(sim);
  return sim;
}

uint32_t TSimTest::AttachAndFind(uint32_t productId, uint32_t driverPath, uint32_t* simId) {
  uint32_t id = Attach(productId, driverPath);
  if (simId) *simId = id;
  return EnumerateAndFindNewSlot();
}

uint32_t TSimTest::EnumerateAndFindNewSlot() {
  std::vector<bool> before(DEVICE_SLOT_COUNT);
  for (uint32_t slot = 0; slot < DEVICE_SLOT_COUNT; ++slot) before[slot] = DeviceTable[slot].bGotHandle;
  Enumerate();
  for (uint32_t slot = 0; slot < DEVICE_SLOT_COUNT; ++slot)
    if (DeviceTable[slot].bGotHandle && !before[slot]) return slot;
  ADD_FAILURE() << "the library did not find the device";
  return DEVICE_SLOT_COUNT;
}

void TSimTest::Enumerate() { EnumerateDevices(); }

uint32_t TSimTest::OpenHandles(uint32_t simId) {
  uint32_t count = 0;
  EXPECT_EQ(0u, TRAVIX_SimOpenHandles(simId, &count));
  return count;
}

}  // namespace travix::test
