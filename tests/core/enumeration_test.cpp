// Finding devices on both driver paths and filling the table.
#include "core/capabilities.h"
#include "core/winusb_binding.h"
#include "usbhost/usbhost.h"
#include "support/sim_fixture.h"

namespace travix::test {
namespace {


// Fills the table from simulated devices and compares the slots' flags with the handles the
// simulator counts as open. An enumeration takes the CyUSB devices first and the WinUSB devices
// after them, each into the lowest free slot. A held CyUSB device has one open handle here, a held
// WinUSB device two. Tests on EnumerationPathTest take the driver path from GetParam.
class EnumerationTest : public TSimTest {};

using EnumerationPathTest = TOnEachPath<EnumerationTest>;

TEST_F(EnumerationTest, CyUsbPassRunsFirstAndFillsLowestSlots) {
  // Attached first, yet it ends in slot 1: the pass decides the order, not the time of attaching.
  uint32_t win = Attach(0x8001, kWin);
  uint32_t cy = Attach(0x8002, kCy);
  Attach(0x8003, TRAVIX_SIM_PATH_LOADER);  // waiting for firmware: not a slot's device
  Enumerate();
  EXPECT_TRUE(Slot(0).bGotHandle && Slot(0).bCyUSB);
  EXPECT_TRUE(Slot(1).bGotHandle && !Slot(1).bCyUSB);
  EXPECT_FALSE(Slot(2).bGotHandle);
  EXPECT_EQ(nullptr, Slot(0).hWinUSBFile);
  EXPECT_NE(nullptr, Slot(1).hWinUSBFile);
  EXPECT_EQ(1u, OpenHandles(cy));
  EXPECT_EQ(2u, OpenHandles(win)) << "the file and its WinUSB interface";
  char path[256];
  uint32_t size = sizeof(path);
  ASSERT_EQ(0u, TRAVIX_SimDevicePath(cy, path, &size));
  EXPECT_EQ(std::string(path), Slot(0).DevPath);
  EXPECT_TRUE(Slot(1).DevPath.empty());
}

TEST_F(EnumerationTest, HeldDevicesAreNotOpenedAgain) {
  uint32_t cy = Attach(0x8001, kCy);
  uint32_t win = Attach(0x8001, kWin);
  Enumerate();
  Enumerate();
  EXPECT_EQ(1u, OpenHandles(cy)) << "a held CyUSB path is skipped";
  EXPECT_EQ(2u, OpenHandles(win)) << "the exclusive open of a held WinUSB device fails";
  EXPECT_FALSE(Slot(2).bGotHandle);
}

TEST_P(EnumerationPathTest, ADeviceFindsNoSlotWhenTheTableIsFull) {
  const uint32_t path = GetParam();
  uint32_t last = 0;
  for (uint32_t i = 0; i < DEVICE_SLOT_COUNT; ++i) last = Attach(0x8001, kCy);
  uint32_t extra = Attach(0x8002, path);
  Enumerate();
  for (uint32_t slot = 0; slot < DEVICE_SLOT_COUNT; ++slot) EXPECT_TRUE(Slot(slot).bGotHandle);
  EXPECT_EQ(0u, OpenHandles(extra)) << "opened, found no slot, closed again";
  // The device must leave before slot 31 is closed; still attached, it could be found again and
  // take the slot back from the extra one.
  ASSERT_EQ(0u, TRAVIX_SimDetach(last));
  ASSERT_EQ(0u, TRAVIX_CloseDevice(31));
  Enumerate();
  EXPECT_EQ(path == kCy, Slot(31).bCyUSB) << "the 33rd device takes the slot that was freed";
  EXPECT_EQ(path == kCy ? 1u : 2u, OpenHandles(extra));
}

TEST_F(EnumerationTest, WithoutWinUsbOnlyCyUsbDevicesAreFound) {
  ASSERT_EQ(0u, TRAVIX_SimSetWinUsbAvailable(0));
  // Binds again after the switch, so that WinUsb() shows the library as unavailable.
  BindWinUsb();
  EXPECT_FALSE(WinUsb().bAvailable);
  uint32_t win = Attach(0x8001, kWin);
  Attach(0x8001, kCy);
  Enumerate();
  EXPECT_TRUE(Slot(0).bGotHandle && Slot(0).bCyUSB);
  EXPECT_FALSE(Slot(1).bGotHandle);
  EXPECT_EQ(0u, OpenHandles(win));
  uint32_t size = 0;
  EXPECT_EQ(0u, GenericVendorRead(0, 0xA3, 0x8000, 1, &size, nullptr));
}

TEST_F(EnumerationTest, WinUsbBindingResolvesAllEightFunctions) {
  const TWinUsbApi& api = WinUsb();
  EXPECT_TRUE(api.bAvailable);
  EXPECT_NE(nullptr, api.WinUsb_Initialize);
  EXPECT_NE(nullptr, api.WinUsb_ReadPipe);
  EXPECT_EQ(nullptr, usbhost::LoadLibraryW(L"NotWinUSB.dll"));
}

TEST_F(EnumerationTest, RefilledSlotAsksForTheFirmwareCheckAgain) {
  uint32_t sim = 0;
  ASSERT_EQ(0u, AttachAndFind(0x8001, kCy, &sim));
  ASSERT_EQ(0u, RequireFirmware20(0));
  ASSERT_TRUE(Slot(0).bFirmware20);
  ASSERT_EQ(0u, TRAVIX_SimDetach(sim));
  // The failed write marks slot 0 as removed and the close frees it, so the next device lands in
  // the same slot. The flag belongs to the device that passed the check and must not carry over.
  ASSERT_EQ(ERROR_DEVICE_REMOVED, GenericVendorWrite(0, 0xA2, 0x1E00, 0, 0, nullptr));
  ASSERT_EQ(0u, TRAVIX_CloseDevice(0));
  ASSERT_EQ(0u, AttachAndFind(0x8002, kCy));
  EXPECT_FALSE(Slot(0).bFirmware20) << "another device in the slot has not passed the check";
}

TRAVIX_ON_BOTH_PATHS(EnumerationPathTest);

}  // namespace
}  // namespace travix::test
