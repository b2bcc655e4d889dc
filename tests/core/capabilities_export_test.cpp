// The capabilities through the C interface (TRAVIX_QueryCapabilities, TRAVIX_ReadDIOImage,
// TRAVIX_EnumerateDevices, TRAVIX_GetLibraryInfo, TRAVIX_LoadFirmwareList's listing,
// TRAVIX_GetUsbVendorIds): what they answer against the library's own capability table rows, on
// both driver paths, and their result codes.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/capability_table.h"
#include "core/device_table.h"
#include "support/sim_fixture.h"

namespace travix::test {
namespace {

// What the table's row gives a product, worked out as a fill does.
std::unique_ptr<TDeviceData> TableRow(uint32_t pid) {
  // A fresh record of its own, so the expected values do not come from the slot under test.
  auto fresh = std::make_unique<TDeviceData>();
  fresh->PID = pid;
  ApplyCapabilityTable(*fresh);
  // A product whose row gives no direction bits gets one for each port byte. A row that gives its
  // own number keeps it, as 0x8006 does with 3 bytes and 4 bits.
  if (!fresh->DIOConfigBits) fresh->DIOConfigBits = fresh->DIOBytes;
  return fresh;
}

// Builds the expected mask from the row's flags one by one. The test compares the whole mask, so a
// feature bit added to the library needs its line here too, or the products that have it fail.
uint32_t FeaturesOf(const TDeviceData& d) {
  return (d.bADCBulk ? TRAVIX_FEATURE_ADC_BULK : 0) | (d.bDIOStream ? TRAVIX_FEATURE_DIO_STREAM : 0) |
         (d.bDIOSPI ? TRAVIX_FEATURE_DIO_SPI : 0) | (d.bDACStream ? TRAVIX_FEATURE_DAC_STREAM : 0) |
         (d.bDACDIOStream ? TRAVIX_FEATURE_DAC_DIO_STREAM : 0) |
         (d.bDACBoardRange ? TRAVIX_FEATURE_DAC_BOARD_RANGE : 0) |
         (d.bDACChannelCal ? TRAVIX_FEATURE_DAC_CHANNEL_CAL : 0) |
         (d.bGateSelectable ? TRAVIX_FEATURE_GATE_SELECT : 0) | (d.bDIODebounce ? TRAVIX_FEATURE_DIO_DEBOUNCE : 0) |
         (d.bSetCustomClocks ? TRAVIX_FEATURE_CUSTOM_CLOCKS : 0) | (d.bClearFIFO ? TRAVIX_FEATURE_CLEAR_FIFO : 0) |
         (d.bGetName ? TRAVIX_FEATURE_NAME : 0);
}

// StructSize tells the library how far it may write, so it has to be set before each query; the
// zeros make fields that were not filled easy to see.
TTravixCapabilities Caps() {
  TTravixCapabilities caps{};
  caps.StructSize = sizeof caps;
  return caps;
}

class CapabilitiesExportTest : public TSimTest {};

using CapabilitiesExportPathTest = TOnEachPath<CapabilitiesExportTest>;

// Queries one product after another and compares each field with a row worked out apart from the
// slot. No PrepareDevice comes first, so the query itself has to get the capabilities read.
TEST_P(CapabilitiesExportPathTest, AnswersTheTableRow) {
  const uint32_t products[] = {0x4001, 0x4003, 0x8001, 0x8004, 0x8006, 0x800D, 0x8019, 0x8020, 0x8037,
                               0x8040, 0x8146, 0x8059, 0x814A, 0x8060, 0x8072, 0x8068, 0x8180};
  const uint32_t path = GetParam();
  for (uint32_t pid : products) {
    SCOPED_TRACE(testing::Message() << std::hex << "PID 0x" << pid << (path == kCy ? " CyUSB" : " WinUSB"));
    // Starts each product with an empty library, so that an earlier device cannot answer for it.
    ResetLibrary();
    uint32_t slot = AttachAndFind(pid, path);
    TTravixCapabilities caps = Caps();
    ASSERT_EQ(0u, TRAVIX_QueryCapabilities(slot, &caps));
    auto row = TableRow(pid);
    EXPECT_EQ(sizeof caps, caps.StructSize);
    EXPECT_EQ(slot, caps.Slot);
    EXPECT_EQ(pid, caps.ProductId);
    EXPECT_EQ(path == kCy ? TRAVIX_DRIVER_PATH_CYUSB : TRAVIX_DRIVER_PATH_WINUSB, caps.DriverPath);
    EXPECT_EQ(1u, caps.Simulated);
    EXPECT_EQ(FeaturesOf(*row), caps.Features);
    EXPECT_EQ(row->RootClock.Get(), caps.CounterClockHz);
    EXPECT_EQ(row->DIOBytes.Get(), caps.DIOBytes);
    EXPECT_EQ(row->DIOConfigBits.Get(), caps.DIODirectionBits);
    EXPECT_EQ(row->Tristates.Get(), caps.DIOTristateBits);
    EXPECT_EQ(row->Counters.Get(), caps.CounterBlocks);
    EXPECT_EQ(row->ADCChannels.Get(), caps.ADCChannels);
    EXPECT_EQ(row->ADCMUXChannels.Get(), caps.ADCMuxChannels);
    EXPECT_EQ(row->ConfigBytes.Get(), caps.ADCConfigBytes);
    EXPECT_EQ(row->ImmADCs.Get(), caps.ImmediateADCs);
    EXPECT_EQ(row->ImmDACs.Get(), caps.ImmediateDACs);
    EXPECT_EQ(uint32_t(row->FlashSectors.Get()), caps.FlashSectors);
    EXPECT_EQ(row->WDGBytes.Get(), caps.WatchdogBytes);
    // The row has no channel count for the DAC stream, so this one comes from the slot, which the
    // query has filled by now. Products without a DAC stream must answer 0.
    EXPECT_EQ(row->bDACStream ? uint32_t(Slot(slot).DACsUsed.Get()) : 0u, caps.DACStreamChannels);
    // QueryDeviceInfo's older view agrees.
    uint32_t infoPid = 0, dio = 0, counters = 0;
    // The two outputs not compared here are passed as null, which the call has to accept.
    ASSERT_EQ(0u, QueryDeviceInfo(slot, &infoPid, nullptr, nullptr, &dio, &counters));
    EXPECT_EQ(caps.ProductId, infoPid);
    EXPECT_EQ(caps.DIOBytes, dio);
    EXPECT_EQ(caps.CounterBlocks, counters);
  }
}

// With one device attached both special indexes lead to its slot, and caps.Slot names the slot
// found. Once a second device is there, the index for an only device is ambiguous and gives 52,
// ERROR_DUP_NAME.
TEST_F(CapabilitiesExportTest, SpecialIndexesResolveAsEveryRequestDoes) {
  uint32_t slot = AttachAndFind(0x8040, kWin);
  TTravixCapabilities caps = Caps();
  ASSERT_EQ(0u, TRAVIX_QueryCapabilities(TRAVIX_DEVICE_INDEX_FIRST, &caps));
  EXPECT_EQ(slot, caps.Slot);
  ASSERT_EQ(0u, TRAVIX_QueryCapabilities(TRAVIX_DEVICE_INDEX_ONLY, &caps));
  EXPECT_EQ(slot, caps.Slot);
  AttachAndFind(0x8001, kCy);
  EXPECT_EQ(52u, TRAVIX_QueryCapabilities(TRAVIX_DEVICE_INDEX_ONLY, &caps));
}

// The codes are Windows error numbers: 1413 for an index out of range, 2 for an empty slot, 87 for
// a bad parameter and 1617 for a removed device.
TEST_F(CapabilitiesExportTest, ResultCodes) {
  TTravixCapabilities caps = Caps();
  // Slots run from 0 to 31, so 32 is the first index out of range, while 5 is a good index with no
  // device behind it.
  EXPECT_EQ(1413u, TRAVIX_QueryCapabilities(32, &caps));
  EXPECT_EQ(2u, TRAVIX_QueryCapabilities(5, &caps));
  EXPECT_EQ(2u, TRAVIX_QueryCapabilities(TRAVIX_DEVICE_INDEX_FIRST, &caps));
  uint32_t sim = 0;
  uint32_t slot = AttachAndFind(0x8001, kWin, &sim);
  EXPECT_EQ(87u, TRAVIX_QueryCapabilities(slot, nullptr));
  // Four bytes reach no further than StructSize itself, too small to answer anything; the mark in
  // Slot shows whether the call wrote all the same.
  caps.StructSize = 4;
  caps.Slot = 0xABCD;
  EXPECT_EQ(87u, TRAVIX_QueryCapabilities(slot, &caps));
  EXPECT_EQ(0xABCDu, caps.Slot) << "nothing written for a size too small";
  // The device leaves: the next request finds it gone and the slot is removed.
  ASSERT_EQ(0u, TRAVIX_SimDetach(sim));
  uint8_t levels[4];
  // Detaching alone changes nothing in the slot. This request meets the loss, and the two calls
  // after it answer from the held slot.
  EXPECT_EQ(1617u, DIO_ReadAll(slot, levels));
  // The size is still 4 from above and would give 87 instead of the code wanted here.
  caps = Caps();
  EXPECT_EQ(1617u, TRAVIX_QueryCapabilities(slot, &caps));
  uint32_t size = 4;
  EXPECT_EQ(1617u, TRAVIX_ReadDIOImage(slot, levels, &size));
}

TEST_F(CapabilitiesExportTest, AnOlderCallersStructureIsFilledOnlyAsFarAsItReaches) {
  uint32_t slot = AttachAndFind(0x8001, kCy);
  // A caller whose structure ends after Features: the clock and what follows stay untouched.
  TTravixCapabilities caps;
  // Fills every byte with a pattern, so that a field the library leaves alone reads 0xEEEEEEEE.
  std::memset(&caps, 0xEE, sizeof caps);
  // The offset of the first field left out is the size of a structure that ends just before it.
  caps.StructSize = offsetof(TTravixCapabilities, CounterClockHz);
  ASSERT_EQ(0u, TRAVIX_QueryCapabilities(slot, &caps));
  EXPECT_EQ(0x8001u, caps.ProductId);
  EXPECT_EQ(TRAVIX_DRIVER_PATH_CYUSB, caps.DriverPath);
  EXPECT_NE(0u, caps.Features & TRAVIX_FEATURE_DIO_DEBOUNCE);
  EXPECT_EQ(0xEEEEEEEEu, caps.DIOBytes);
  // The caller's size stays as it was and is not replaced by the library's own.
  EXPECT_EQ(offsetof(TTravixCapabilities, CounterClockHz), caps.StructSize);
  // A newer caller's larger structure: the library fills its own size and leaves the rest.
  struct {
    TTravixCapabilities Caps;
    uint32_t Later;
  } newer;
  std::memset(&newer, 0, sizeof newer);
  newer.Caps.StructSize = sizeof newer;
  // Lies behind the part the library knows, so it must still be 77 after the query.
  newer.Later = 77;
  ASSERT_EQ(0u, TRAVIX_QueryCapabilities(slot, &newer.Caps));
  EXPECT_EQ(4u, newer.Caps.DIOBytes);
  EXPECT_EQ(77u, newer.Later);
}

// Size goes in as the room in the buffer and comes out as the image's length, here 4. Too little
// room gives 122 with the length needed, so a caller can ask with a null buffer and size 0 first,
// then call again with enough room.
TEST_P(CapabilitiesExportPathTest, DigitalOutputImage) {
  const uint32_t path = GetParam();
  uint32_t slot = AttachAndFind(0x8001, path);
  uint32_t size = 0;
  EXPECT_EQ(122u, TRAVIX_ReadDIOImage(slot, nullptr, &size));
  EXPECT_EQ(4u, size);
  std::vector<uint8_t> image(8, 0xEE);
  size = 3;
  EXPECT_EQ(122u, TRAVIX_ReadDIOImage(slot, image.data(), &size));
  EXPECT_EQ(4u, size);
  EXPECT_EQ(0xEE, image[0]) << "nothing copied when it does not fit";
  // More room than needed is fine: size drops from 8 to 4 and the last four bytes keep their
  // pattern.
  size = 8;
  ASSERT_EQ(0u, TRAVIX_ReadDIOImage(slot, image.data(), &size));
  EXPECT_EQ(4u, size);
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}), image) << "zeros after a fill";
  ASSERT_EQ(0u, DIO_Write8(slot, 2, 0x5A));
  ASSERT_EQ(0u, DIO_Write1(slot, 0, 1));
  size = 4;
  ASSERT_EQ(0u, TRAVIX_ReadDIOImage(slot, image.data(), &size));
  EXPECT_EQ(0x01, image[0]);
  EXPECT_EQ(0x5A, image[2]);
  EXPECT_EQ(87u, TRAVIX_ReadDIOImage(slot, image.data(), nullptr));
  // A null buffer is a question only with size 0; with room claimed it is a bad parameter.
  size = 4;
  EXPECT_EQ(87u, TRAVIX_ReadDIOImage(slot, nullptr, &size));
  EXPECT_EQ(2u, TRAVIX_ReadDIOImage(7, image.data(), &size));
  EXPECT_EQ(1413u, TRAVIX_ReadDIOImage(40, image.data(), &size));
}

// An image of no bytes fits into no room, so the question gives 0 here and not 122.
TEST_F(CapabilitiesExportTest, DeviceWithoutDigitalIoHasAnEmptyImage) {
  uint32_t slot = AttachAndFind(0x8020, kWin);
  uint32_t size = 0;
  EXPECT_EQ(0u, TRAVIX_ReadDIOImage(slot, nullptr, &size));
  EXPECT_EQ(0u, size);
}

// Bit n of the mask stands for slot n and must agree with bGotHandle over the whole table. Both
// logs stay empty, so finding devices sends them no request.
TEST_F(CapabilitiesExportTest, EnumerateDevicesFindsWithoutAskingTheDevices) {
  EXPECT_EQ(0u, TRAVIX_EnumerateDevices());
  uint32_t cy = Attach(0x8001, kCy), win = Attach(0x8040, kWin);
  uint32_t mask = TRAVIX_EnumerateDevices();
  EXPECT_EQ(2, __builtin_popcount(mask));
  for (uint32_t slot = 0; slot < TRAVIX_DEVICE_SLOT_COUNT; ++slot)
    EXPECT_EQ(bool(mask & (1u << slot)), bool(Slot(slot).bGotHandle)) << slot;
  EXPECT_EQ(0u, ReadSimLog(cy).size());
  EXPECT_EQ(0u, ReadSimLog(win).size());
  EXPECT_EQ(mask, TRAVIX_EnumerateDevices()) << "the same devices stay where they are";
}

TEST_F(CapabilitiesExportTest, LibraryInfo) {
  TTravixLibraryInfo info{};
  info.StructSize = sizeof info;
  ASSERT_EQ(0u, TRAVIX_GetLibraryInfo(&info));
  EXPECT_EQ(kCapabilityTableRevision, info.CapabilityTableRevision);
  // Joins the three parts into one number, so that only version 0.0.0 fails.
  EXPECT_GT(info.VersionMajor * 1000000 + info.VersionMinor * 1000 + info.VersionPatch, 0u);
  EXPECT_EQ(87u, TRAVIX_GetLibraryInfo(nullptr));
  TTravixLibraryInfo small{};
  // Eight bytes is the least accepted: VersionMajor is filled, while the table revision lies
  // beyond and keeps its zero. Seven is refused.
  small.StructSize = 8;
  ASSERT_EQ(0u, TRAVIX_GetLibraryInfo(&small));
  EXPECT_EQ(info.VersionMajor, small.VersionMajor);
  EXPECT_EQ(0u, small.CapabilityTableRevision);
  small.StructSize = 7;
  EXPECT_EQ(87u, TRAVIX_GetLibraryInfo(&small));
}

// Gathers what the callback hands over. The path text is kept as a string of its own, at the same
// position as its report.
struct TReports {
  std::vector<TTravixFirmwareReport> Reports;
  std::vector<std::string> Paths;
};

// The context must point to a TReports, as the cast cannot check it, and Path must not be null, as
// a string is built from it.
void Collect(const TTravixFirmwareReport* report, void* context) {
  auto* reports = static_cast<TReports*>(context);
  reports->Reports.push_back(*report);
  reports->Paths.push_back(report->Path);
}

// Lists two waiting loader devices, tries the refused inputs, then loads one device from text. The
// refused calls come first, so both devices are still waiting when the real load runs.
TEST_F(CapabilitiesExportTest, FirmwareListingAndLoadingFromText) {
  Attach(0x40, TRAVIX_SIM_PATH_LOADER);
  Attach(0x41, TRAVIX_SIM_PATH_LOADER);
  TReports waiting;
  // Starts at 99, so that the 0 below is known to come from the call.
  uint32_t loaded = 99;
  ASSERT_EQ(0u, TRAVIX_LoadFirmwareList(nullptr, nullptr, TRAVIX_FIRMWARE_LIST_ONLY, Collect, &waiting, &loaded));
  EXPECT_EQ(0u, loaded);
  ASSERT_EQ(2u, waiting.Reports.size());
  for (const TTravixFirmwareReport& report : waiting.Reports) {
    EXPECT_EQ(TRAVIX_FIRMWARE_WAITING, report.Outcome);
    EXPECT_EQ(sizeof(TTravixFirmwareReport), report.StructSize);
  }
  // The order of the reports is left open, so the sum 0x81 is compared instead of each place.
  EXPECT_EQ(0x40u + 0x41u, waiting.Reports[0].ProductId + waiting.Reports[1].ProductId);

  // Without the list-only flag a null list is a bad parameter, though the same call was fine
  // above.
  EXPECT_EQ(87u, TRAVIX_LoadFirmwareList(nullptr, nullptr, 0, Collect, &waiting, &loaded));
  EXPECT_EQ(87u, TRAVIX_LoadFirmwareList("", nullptr, 2, Collect, &waiting, &loaded));
  TReports none;
  // Text that is not a hex image and a file that does not exist both give 13, before the callback
  // is called for either device.
  EXPECT_EQ(13u, TRAVIX_LoadFirmwareList("8040=image", "no image", 0, Collect, &none, &loaded));
  EXPECT_EQ(13u, TRAVIX_LoadFirmwareList("8040=/nonexistent/tiny.hex", nullptr, 0, Collect, &none, &loaded));
  EXPECT_TRUE(none.Reports.empty());

  TReports done;
  // Intel HEX text: one data record of three bytes at address 0 and the end record. The checksum
  // fits, as 03 + 02 + AB + 12 is C2 and C2 + 3E is 100. The end record is not counted, hence 1
  // record and 3 bytes.
  ASSERT_EQ(0u, TRAVIX_LoadFirmwareList("8040=image", ":0300000002AB123E\n:00000001FF\n", 0, Collect, &done, &loaded));
  EXPECT_EQ(1u, loaded);
  ASSERT_EQ(2u, done.Reports.size());
  for (const TTravixFirmwareReport& report : done.Reports) {
    if (report.ProductId == 0x40) {
      EXPECT_EQ(TRAVIX_FIRMWARE_LOADED, report.Outcome);
      EXPECT_EQ(1u, report.Records);
      EXPECT_EQ(3u, report.Bytes);
    } else {
      // The list has no entry for 0x41; it is still reported, but does not count as loaded.
      EXPECT_EQ(TRAVIX_FIRMWARE_NOT_LISTED, report.Outcome);
    }
  }
}

TEST_F(CapabilitiesExportTest, UsbVendorIds) {
#ifdef TRAVIX_HAVE_LIBUSB
  const char* before = std::getenv("TRAVIX_USB_VENDORS");
  // Copied at once, as setenv may make the pointer from getenv invalid; later before only tells
  // whether the variable was set.
  std::string saved = before ? before : "";
  setenv("TRAVIX_USB_VENDORS", "1234,abcd", 1);
  // The count is in ids, not bytes, and follows the question-then-fetch pattern of the image call.
  uint32_t count = 0;
  EXPECT_EQ(122u, TRAVIX_GetUsbVendorIds(nullptr, &count));
  EXPECT_EQ(2u, count);
  uint16_t ids[4] = {};
  count = 4;
  ASSERT_EQ(0u, TRAVIX_GetUsbVendorIds(ids, &count));
  EXPECT_EQ(2u, count);
  EXPECT_EQ(0x1234, ids[0]);
  EXPECT_EQ(0xABCD, ids[1]);
  EXPECT_EQ(87u, TRAVIX_GetUsbVendorIds(ids, nullptr));
  count = 4;
  EXPECT_EQ(87u, TRAVIX_GetUsbVendorIds(nullptr, &count));
  if (before) setenv("TRAVIX_USB_VENDORS", saved.c_str(), 1); else unsetenv("TRAVIX_USB_VENDORS");
#else
  uint32_t count = 0, size = 0;
  // Built without libusb, both calls answer 50, not supported, even with null arguments.
  EXPECT_EQ(50u, TRAVIX_GetUsbVendorIds(nullptr, &count));
  EXPECT_EQ(50u, TRAVIX_UsbDiagnose(nullptr, &size, nullptr));
#endif
}

TRAVIX_ON_BOTH_PATHS(CapabilitiesExportPathTest);

}  // namespace
}  // namespace travix::test
