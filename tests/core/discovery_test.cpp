// Finding devices: the mask, product and name, serial numbers and the lookups.
#include <cstring>

#include "core/device_table.h"
#include "core/enumeration.h"
#include "support/sim_fixture.h"

namespace travix::test {
namespace {

// Attaches simulated devices, lets the library find them and checks the answers of the query and
// lookup functions against what was attached. Devices are found by Enumerate, GetDevices or a
// query on an empty slot and take the lowest free slots, CyUSB before WinUSB, which is why the
// tests can name slots by number. The index and EEPROM lookups return kNone on failure and leave
// the reason in TRAVIX_GetLastError. An unplugged device keeps its slot until a failed request or
// probe notices the loss.
constexpr uint32_t kNone = 0xFFFFFFFF;

class DiscoveryTest : public TSimTest {
 protected:
  // Writes the user EEPROM area of a simulated device.
  static void SetUserEeprom(uint32_t sim, uint32_t address, std::vector<uint8_t> bytes) {
    // The user area starts at 0x1E00, and the final 1 selects writing. A failed ASSERT returns
    // from this helper only, so the calling test would go on.
    ASSERT_EQ(0u, TRAVIX_SimMemory(sim, TRAVIX_SIM_AREA_EEPROM, 0x1E00 + address, bytes.data(),
                                   uint32_t(bytes.size()), 1));
  }
};

TEST_F(DiscoveryTest, NameIsSizedAndCutToTheRoom) {
  // The request asks for the descriptor's two header bytes plus two for each character of room, so
  // room 3 gives 2 + 2 * 3 = 8. Room 40000 would give 80002, which does not fit the length field,
  // and is capped at 256.
  const struct {
    uint32_t room;
    uint16_t asked;          // bytes the name request asks for
    const char* copied;      // what lands in the buffer (with its zero when one is copied)
    uint32_t copiedBytes;
  } cases[] = {
      {0, 2, "", 0},
      {2, 6, "AB", 2},
      {3, 8, "ABC", 3},
      {4, 10, "ABC", 4},
      {10, 22, "ABC", 4},
      {40000, 256, "ABC", 4},  // never more than a string descriptor holds: the length field has 16 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    ResetLibrary();
    uint32_t sim = Attach(0x8040, kWin, 0, "ABC");
    Enumerate();
    uint32_t index = 0;
    // Reads the capabilities now, so that after the log is cleared the name request is the single
    // one logged.
    ASSERT_EQ(0u, PrepareDevice(index));
    TRAVIX_SimLogClear(sim);
    char name[16];
    std::memset(name, '#', sizeof(name));
    uint32_t size = c.room, pid = 0, dio = 0, counters = 0;
    ASSERT_EQ(0u, QueryDeviceInfo(0, &pid, &size, name, &dio, &counters));
    EXPECT_EQ(3u, size);
    EXPECT_EQ(0x8040u, pid);
    EXPECT_EQ(2u, dio);
    EXPECT_EQ(1u, counters);
    EXPECT_EQ(0, std::memcmp(name, c.copied, c.copiedBytes));
    EXPECT_EQ('#', name[c.copiedBytes]) << "nothing is written past the copy";
    auto log = ReadSimLog(sim);
    ASSERT_EQ(1u, log.size());
    // Request 6 is the standard USB GET_DESCRIPTOR; the value holds descriptor type 3, a string,
    // in its high byte and string index 2 in its low byte.
    EXPECT_EQ(6, log[0].Transfer.request);
    EXPECT_EQ(0x0302, log[0].Transfer.value);
    EXPECT_EQ(c.asked, log[0].Transfer.length);
  }
}

TEST_F(DiscoveryTest, DevicesWithoutNames) {
  uint32_t unlisted = Attach(0x1234, kCy, 0, "XYZ");  // not in the capability table: no name feature
  Attach(0x8002, kCy, 0, "");                        // has the feature, answers an empty name
  Enumerate();
  uint32_t index = 0;
  ASSERT_EQ(0u, PrepareDevice(index));
  TRAVIX_SimLogClear(unlisted);
  char name[8] = "#######";
  uint32_t size = 8;
  EXPECT_EQ(0u, QueryDeviceInfo(0, nullptr, &size, name, nullptr, nullptr));
  EXPECT_EQ(0u, size);
  EXPECT_EQ('#', name[0]);
  EXPECT_TRUE(ReadSimLog(unlisted).empty()) << "no name request is sent";

  size = 8;
  EXPECT_EQ(0u, QueryDeviceInfo(1, nullptr, &size, name, nullptr, nullptr));
  EXPECT_EQ(0u, size);
  EXPECT_EQ('\0', name[0]);
  EXPECT_EQ(0u, QueryDeviceInfo(1, nullptr, nullptr, nullptr, nullptr, nullptr)) << "every pointer may be null";
}

TEST_F(DiscoveryTest, QueryOnAnEmptySlotLooksForDevicesFirst) {
  Attach(0x8001, kCy, 0, "late");  // plugged in after the last enumeration
  uint32_t pid = 0;
  EXPECT_EQ(0u, QueryDeviceInfo(0, &pid, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(0x8001u, pid);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, QueryDeviceInfo(1, &pid, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(ERROR_INVALID_INDEX, QueryDeviceInfo(32, &pid, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(DiscoveryTest, DeviceMaskCountsUsableSlots) {
  EXPECT_EQ(0u, GetDevices());
  Attach(0x8001, kCy);
  uint32_t gone = Attach(0x8001, kCy);
  Attach(0x8001, kWin);
  EXPECT_EQ(0b111u, GetDevices());
  ASSERT_EQ(0u, TRAVIX_SimDetach(gone));
  // Unplugging alone changes nothing in the table. This failing write is what marks slot 1 as
  // removed and drops bit 1 from the mask.
  ASSERT_EQ(ERROR_DEVICE_REMOVED, GenericVendorWrite(1, 0xA2, 0x1E00, 0, 0, nullptr));
  EXPECT_EQ(0b101u, GetDevices()) << "a removed slot is not usable";
}

TEST_F(DiscoveryTest, ClearDevicesFreesRemovedSlotsAndFindsVanishedOnes) {
  uint32_t removed = Attach(0x8001, kCy);
  uint32_t vanished = Attach(0x8001, kCy);
  Attach(0x8001, kCy);
  EXPECT_EQ(0b111u, GetDevices());
  ASSERT_EQ(0u, TRAVIX_SimDetach(removed));
  ASSERT_EQ(ERROR_DEVICE_REMOVED, GenericVendorWrite(0, 0xA2, 0x1E00, 0, 0, nullptr));
  ASSERT_EQ(0u, TRAVIX_SimDetach(vanished));  // nobody has noticed yet: slot 1 still present
  ASSERT_TRUE(Slot(1).bGotHandle);

  // One call frees slot 0, already marked removed, but only marks slot 1, whose loss it has just
  // found. Slot 1 becomes free with the second call.
  EXPECT_EQ(0u, ClearDevices());
  EXPECT_FALSE(Slot(0).bDeviceWasHere) << "the removed slot is free";
  EXPECT_TRUE(Slot(1).bDeviceWasHere) << "the name probe found the device gone";
  EXPECT_TRUE(Slot(2).bGotHandle);
  EXPECT_EQ(0u, ClearDevices());
  EXPECT_FALSE(Slot(1).bDeviceWasHere);
}

TEST_F(DiscoveryTest, ResolveDeviceIndexReportsThroughTheLastError) {
  Attach(0x8001, kCy);
  Attach(0x8001, kCy);
  Enumerate();
  // With two devices present, asking for the only one is ambiguous. Index 5 passes although slot 5
  // is empty: a plain index is checked for range, not for a device.
  const struct {
    uint32_t index, result, lastError;
  } cases[] = {
      {TRAVIX_DEVICE_INDEX_FIRST, 0, 0},
      {TRAVIX_DEVICE_INDEX_ONLY, kNone, ERROR_DUP_NAME},
      {5, 5, 0},
      {32, kNone, ERROR_INVALID_INDEX},
  };
  for (const auto& c : cases) {
    // A leftover code shows that success resets the last error to 0.
    SetLastError(12345);
    EXPECT_EQ(c.result, ResolveDeviceIndex(c.index)) << c.index;
    EXPECT_EQ(c.lastError, TRAVIX_GetLastError()) << c.index;
  }
  ASSERT_EQ(0u, TRAVIX_ReloadDeviceLinks());
  ASSERT_EQ(0u, TRAVIX_CloseDevice(0));
  ASSERT_EQ(0u, TRAVIX_CloseDevice(1));
  // Both devices are still attached, so resolving does not search for devices the way a query on
  // an empty slot does.
  EXPECT_EQ(kNone, ResolveDeviceIndex(TRAVIX_DEVICE_INDEX_FIRST));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, TRAVIX_GetLastError());
}

TEST_F(DiscoveryTest, SerialNumbers) {
  uint32_t none = Attach(0x8001, kCy, 0);
  Attach(0x8001, kWin, 0x1122334455667788ull);
  EXPECT_EQ(0b11u, GetDevices());
  uint64_t serial = 0;
  EXPECT_EQ(ERROR_NOT_SUPPORTED, GetDeviceSerialNumber(0, &serial));
  EXPECT_EQ(~0ull, serial) << "0 means no serial number";
  uint8_t bytes[10];
  std::memset(bytes, 0xEE, sizeof(bytes));
  uint32_t room = 8;
  EXPECT_EQ(ERROR_NOT_SUPPORTED, GetDeviceUniqueStr(0, &room, bytes));
  EXPECT_EQ(0xEE, bytes[0]) << "nothing is copied for a device without a serial number";

  EXPECT_EQ(0u, GetDeviceSerialNumber(1, &serial));
  EXPECT_EQ(0x1122334455667788ull, serial);
  room = 4;
  EXPECT_EQ(0u, GetDeviceUniqueStr(1, &room, bytes));
  const uint8_t lowFirst[5] = {0x88, 0x77, 0x66, 0x55, 0xEE};
  EXPECT_EQ(0, std::memcmp(lowFirst, bytes, 5));
  EXPECT_EQ(4u, room) << "the size is not written back";
  room = 10;
  EXPECT_EQ(0u, GetDeviceUniqueStr(1, &room, bytes));
  EXPECT_EQ(0x11, bytes[7]);
  EXPECT_EQ(0xEE, bytes[8]) << "at most 8 bytes";

  EXPECT_EQ(1u, GetDeviceBySerialNumber(0x1122334455667788ull));
  EXPECT_EQ(kNone, GetDeviceBySerialNumber(42));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetDeviceSerialNumber(1, nullptr));

  // Seven bytes are one short of the eight-byte number. The read fails as a whole, with a
  // different code from a device that has no number, and the slot stays present.
  ASSERT_EQ(0u, TRAVIX_SimShortReply(none, 0xC0, 0xA2, 7));
  EXPECT_EQ(ERROR_GEN_FAILURE, GetDeviceSerialNumber(0, &serial)) << "a short answer is a failed read";
  EXPECT_TRUE(Slot(0).bGotHandle);
}

TEST_F(DiscoveryTest, LookupsByEepromContents) {
  uint32_t a = Attach(0x8001, kCy), b = Attach(0x8001, kCy), c = Attach(0x8001, kWin);
  EXPECT_EQ(0b111u, GetDevices());
  SetUserEeprom(a, 0, {0x10, 1, 2, 3});
  SetUserEeprom(b, 0, {0x20, 1, 2, 3});
  SetUserEeprom(c, 0, {0x20, 9, 9, 9});

  // Slots 1 and 2 both start with 0x20. The lower one is returned, and ERROR_DUP_NAME says the
  // match was not unique, so a valid index can come with a nonzero last error.
  const struct {
    uint8_t byte;
    uint32_t result, lastError;
  } bytes[] = {{0x10, 0, 0}, {0x20, 1, ERROR_DUP_NAME}, {0x30, kNone, ERROR_FILE_NOT_FOUND}};
  for (const auto& c : bytes) {
    EXPECT_EQ(c.result, GetDeviceByEEPROMByte(c.byte)) << int(c.byte);
    EXPECT_EQ(c.lastError, TRAVIX_GetLastError()) << int(c.byte);
  }

  uint8_t pattern[3] = {9, 9, 9};
  EXPECT_EQ(2u, GetDeviceByEEPROMData(1, 3, pattern));
  EXPECT_EQ(0u, TRAVIX_GetLastError());
  uint8_t shared[3] = {1, 2, 3};
  EXPECT_EQ(0u, GetDeviceByEEPROMData(1, 3, shared));
  EXPECT_EQ(ERROR_DUP_NAME, TRAVIX_GetLastError());
  // Address 300 is past the 256-byte area. Failed reads count as no match, so the lookup ends with
  // ERROR_FILE_NOT_FOUND and not with the read's own error.
  EXPECT_EQ(kNone, GetDeviceByEEPROMData(300, 3, shared)) << "every read fails at a bad address";
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, TRAVIX_GetLastError());
  std::vector<uint8_t> big(257);
  EXPECT_EQ(kNone, GetDeviceByEEPROMData(0, 257, big.data()));
  EXPECT_EQ(ERROR_BAD_LENGTH, TRAVIX_GetLastError());
  EXPECT_EQ(0u, GetDeviceByEEPROMData(0, 0, nullptr)) << "no bytes: the first device";
  EXPECT_EQ(0u, TRAVIX_GetLastError());
}

TEST_F(DiscoveryTest, ReloadRebuildsTheTable) {
  uint32_t first = Attach(0x8001, kCy);
  Attach(0x8002, kWin);
  EXPECT_EQ(0b11u, GetDevices());
  ASSERT_EQ(0u, TRAVIX_SimDetach(first));
  ASSERT_EQ(ERROR_DEVICE_REMOVED, GenericVendorWrite(0, 0xA2, 0x1E00, 0, 0, nullptr));
  // The remaining device moves from slot 1 to slot 0, so an index kept from before a reload may
  // name another device.
  EXPECT_EQ(0u, TRAVIX_ReloadDeviceLinks());
  uint32_t pid = 0;
  EXPECT_EQ(0u, QueryDeviceInfo(0, &pid, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(0x8002u, pid) << "the remaining device comes back in the lowest slot";
  EXPECT_FALSE(Slot(1).bGotHandle || Slot(1).bDeviceWasHere);
  EXPECT_EQ(ERROR_NOT_SUPPORTED, SelectDeviceViaUI(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

}  // namespace
}  // namespace travix::test
