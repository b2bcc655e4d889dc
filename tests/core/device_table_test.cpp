// Index resolution, closing and the life of a slot.
#include "core/device_table.h"
#include "support/sim_fixture.h"

namespace travix::test {
namespace {


// Follows a slot of the device table from a found device through removal, closing and reuse, and
// checks how an index becomes a slot. Enumerating puts a device into the lowest free slot and
// PrepareDevice then reads its capabilities. Three flags carry the state: bGotHandle for a device
// that is present, bDeviceWasHere for a slot held after its device left, and bOpen for
// capabilities that were read. A detached device is noticed by the next request, not at once.
class DeviceTableTest : public TSimTest {
 protected:
  // Devices in slots 3 and 7 only.
  void FillSlots3And7() {
    // Devices fill slots from the lowest up, so a gap needs eight devices in slots 0 to 7, six of
    // which are closed again. The table must be empty before.
    for (int i = 0; i < 8; ++i) Attach(0x8001, kCy);
    Enumerate();
    for (uint32_t slot : {0u, 1u, 2u, 4u, 5u, 6u}) ASSERT_EQ(0u, TRAVIX_CloseDevice(slot));
  }
};

using DeviceTablePathTest = TOnEachPath<DeviceTableTest>;

TEST_F(DeviceTableTest, SpecialIndexesResolveOverPresentSlots) {
  FillSlots3And7();
  uint32_t index = TRAVIX_DEVICE_INDEX_FIRST;
  EXPECT_EQ(0u, ValidateDeviceIndex(index));
  EXPECT_EQ(3u, index);
  // The call before replaced index with 3, so the special value has to be set again.
  index = TRAVIX_DEVICE_INDEX_ONLY;
  EXPECT_EQ(ERROR_DUP_NAME, ValidateDeviceIndex(index));
  EXPECT_EQ(3u, index) << "the first match is written before the second is met";

  ASSERT_EQ(0u, TRAVIX_CloseDevice(7));
  index = TRAVIX_DEVICE_INDEX_ONLY;
  EXPECT_EQ(0u, ValidateDeviceIndex(index));
  EXPECT_EQ(3u, index);
}

// The lookup fails before a request is made, so a null buffer does no harm to the read.
TEST_F(DeviceTableTest, SpecialIndexesWithoutDevicesGiveNotFound) {
  for (uint32_t special : {TRAVIX_DEVICE_INDEX_FIRST, TRAVIX_DEVICE_INDEX_ONLY}) {
    uint32_t index = special;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, ValidateDeviceIndex(index));
    uint32_t size = 0;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GenericVendorRead(special, 0xA3, 0, 0, &size, nullptr));
  }
}

// 31 is the last good index: it validates, but with no device there PrepareDevice finds nothing
// and closing has no handle. From 32 on, all three calls refuse the index itself, and so they do
// for the two large values, which are not special indexes.
TEST_F(DeviceTableTest, PlainIndexBounds) {
  struct {
    uint32_t index, validate, prepare, close;
  } cases[] = {
      {0, 0, ERROR_FILE_NOT_FOUND, ERROR_INVALID_HANDLE},
      {31, 0, ERROR_FILE_NOT_FOUND, ERROR_INVALID_HANDLE},
      {32, ERROR_INVALID_INDEX, ERROR_INVALID_INDEX, ERROR_INVALID_INDEX},
      {0xFFFFFFFF, ERROR_INVALID_INDEX, ERROR_INVALID_INDEX, ERROR_INVALID_INDEX},
      {0xFFFFFFFC, ERROR_INVALID_INDEX, ERROR_INVALID_INDEX, ERROR_INVALID_INDEX},
  };
  for (auto c : cases) {
    uint32_t index = c.index;
    EXPECT_EQ(c.validate, ValidateDeviceIndex(index)) << c.index;
    EXPECT_EQ(c.index, index) << "a plain index is never rewritten";
    index = c.index;
    EXPECT_EQ(c.prepare, PrepareDevice(index)) << c.index;
    EXPECT_EQ(c.close, TRAVIX_CloseDevice(c.index)) << c.index;
  }
}

// A removed device keeps its slot until the application closes it, so requests go on answering
// that it was removed. The first close succeeds and ends the hold; the second finds nothing to
// close, and the slot then counts as empty.
TEST_P(DeviceTablePathTest, RemovedSlotIsHeldUntilClosedTwice) {
  const uint32_t path = GetParam();
  uint32_t sim = 0;
  uint32_t slot = AttachAndFind(0x8001, path, &sim);
  uint32_t index = slot;
  ASSERT_EQ(0u, PrepareDevice(index));
  ASSERT_EQ(0u, TRAVIX_SimDetach(sim));
  EXPECT_EQ(ERROR_DEVICE_REMOVED, GenericVendorWrite(slot, 0xA2, 0x1E00, 0, 0, nullptr));
  EXPECT_FALSE(Slot(slot).bGotHandle);
  EXPECT_TRUE(Slot(slot).bDeviceWasHere);
  EXPECT_FALSE(Slot(slot).bOpen);
  EXPECT_EQ(0u, OpenHandles(sim)) << "the removal closes the slot's handles";

  index = slot;
  EXPECT_EQ(ERROR_DEVICE_REMOVED, PrepareDevice(index));
  EXPECT_EQ(0u, TRAVIX_CloseDevice(slot));
  EXPECT_FALSE(Slot(slot).bDeviceWasHere);
  EXPECT_EQ(ERROR_INVALID_HANDLE, TRAVIX_CloseDevice(slot));
  index = slot;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, PrepareDevice(index));
}

// After a close bOpen and PID still hold old values, so bGotHandle is what tells whether a device
// is there. The read below must fail in spite of bOpen.
TEST_P(DeviceTablePathTest, ClosingPresentDeviceKeepsCapabilitiesAndFreesSlot) {
  const uint32_t path = GetParam();
  uint32_t sim = 0;
  uint32_t slot = AttachAndFind(0x8002, path, &sim);
  uint32_t index = slot;
  ASSERT_EQ(0u, PrepareDevice(index));
  ASSERT_TRUE(Slot(slot).bOpen);
  EXPECT_EQ(0u, TRAVIX_CloseDevice(slot));
  EXPECT_TRUE(Slot(slot).bOpen) << "closing leaves bOpen as it was";
  EXPECT_EQ(0x8002u, Slot(slot).PID);
  EXPECT_FALSE(Slot(slot).bGotHandle);
  EXPECT_EQ(nullptr, Slot(slot).hWinUSBFile);
  EXPECT_TRUE(Slot(slot).HandleTable.empty());
  EXPECT_EQ(0u, OpenHandles(sim));
  uint32_t size = 3;
  uint8_t reply[3];
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GenericVendorRead(slot, 0xA3, 0x8000, 1, &size, reply));

  Enumerate();  // the device is still plugged in: found again
  EXPECT_TRUE(Slot(slot).bGotHandle);
  EXPECT_FALSE(Slot(slot).bOpen) << "a refilled slot reads its capabilities again";
}

TEST_F(DeviceTableTest, ReplugGoesToNextFreeSlotWhileRemovedSlotIsHeld) {
  uint32_t first = 0;
  // Checks the slot number, which has to be 0 for the fixed indexes below; first receives the
  // simulator's handle.
  ASSERT_EQ(0u, AttachAndFind(0x8001, kCy, &first));
  uint32_t index = 0;
  ASSERT_EQ(0u, PrepareDevice(index));
  ASSERT_EQ(0u, TRAVIX_SimDetach(first));
  ASSERT_EQ(ERROR_DEVICE_REMOVED, GenericVendorWrite(0, 0xA2, 0x1E00, 0, 0, nullptr));
  EXPECT_EQ(1u, AttachAndFind(0x8001, kCy)) << "slot 0 stays held for the application";
  ASSERT_EQ(0u, TRAVIX_CloseDevice(0));
  // Slot 1 is still in use, so this device shows that the search starts from the bottom again.
  EXPECT_EQ(0u, AttachAndFind(0x8001, kCy)) << "a released slot is the lowest free one again";
}

TRAVIX_ON_BOTH_PATHS(DeviceTablePathTest);

}  // namespace
}  // namespace travix::test
