// Finding devices through libusb: which vendors are ours, and devices that arrive later.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/device_table.h"
#include "libusb/libusb_fixture.h"
#include "usb_bridge.h"

namespace travix::test {
namespace {

class TLibusbEnumeration : public TLibusbTest {
 protected:
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(Config);
    TLibusbTest::TearDown();
  }
  // Closes every slot, so that the next GetDevices fills the table afresh. A device found under an
  // earlier setting would otherwise keep its slot, and its bit in the mask would say nothing about
  // the vendors now allowed.
  static void FreeSlots() {
    for (uint32_t slot = 0; slot < DEVICE_SLOT_COUNT; ++slot) TRAVIX_CloseDevice(slot);
  }
  std::filesystem::path Config = std::filesystem::temp_directory_path() /
                                 ("travix-libusb-conf-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
};

TEST_F(TLibusbEnumeration, OnlyAllowedVendorsAreListed) {
  uint32_t slot = PlugAndFind(0x8040, kWin);
  ASSERT_EQ(0u, slot);
  uint32_t index = slot;
  EXPECT_EQ(0u, PrepareDevice(index));
  EXPECT_EQ(0x8040u, Slot(0).PID);
  EXPECT_FALSE(Slot(0).bCyUSB) << "reached through the WinUSB functions";

  std::filesystem::create_directories(Config / "travix");
  std::ofstream(Config / "travix" / "usb.conf") << "# the lab's devices\n1209\n";
  setenv("XDG_CONFIG_HOME", Config.c_str(), 1);
  // The variable wins over the file when it is set: "04b4" gives 0 although usb.conf allows 1209.
  // "04b4,0x1209" gives 1 through its second entry, "zz" names no vendor and gives 0, and null
  // falls back to the file and gives 1.
  const struct {
    const char* Vendors;  // null: unset, the user's usb.conf decides
    uint32_t Mask;
  } cases[] = {{"1209", 1}, {"04b4,0x1209", 1}, {"04b4", 0}, {"zz", 0}, {nullptr, 1}};
  for (const auto& c : cases) {
    FreeSlots();
    if (c.Vendors) setenv("TRAVIX_USB_VENDORS", c.Vendors, 1);
    else unsetenv("TRAVIX_USB_VENDORS");
    EXPECT_EQ(c.Mask, GetDevices()) << (c.Vendors ? c.Vendors : "usb.conf");
  }
  // The last row left the variable unset, so the file alone decides. Opening it for writing drops
  // the old 1209 line, and the new content must be seen without a restart of the process.
  std::ofstream(Config / "travix" / "usb.conf") << "04b4\n";
  FreeSlots();
  EXPECT_EQ(0u, GetDevices()) << "the file names another vendor";
}

TEST_F(TLibusbEnumeration, ADeviceThatArrivesLaterIsFoundByTheNextEnumeration) {
  ASSERT_EQ(0u, PlugAndFind(0x8001, kWin));
  uint32_t later = Attach(0x8040, kWin);
  PutOnBus(later);
  // Mask 3 is bit 0 for slot 0 and bit 1 for slot 1.
  EXPECT_EQ(3u, GetDevices()) << "the first keeps its slot, the new one takes the next";
  uint32_t index = 1;
  ASSERT_EQ(0u, PrepareDevice(index));
  EXPECT_EQ(0x8040u, Slot(1).PID);
}

}  // namespace
}  // namespace travix::test
