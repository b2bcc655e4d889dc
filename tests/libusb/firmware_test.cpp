// Loading firmware into a device that waits for it, through libusb: the boot loader's memory
// written by the CyUSB control ioctl, then the device re-enumerates with firmware.
#include <filesystem>
#include <fstream>

#include <cstring>

#include "usbhost/cyusb_header.h"
#include "core/device_table.h"
#include "usbhost/interface_guids.h"
#include "usbhost/provider.h"
#include "libusb/libusb_fixture.h"
#include "support/hex_records.h"
#include "usb_bridge.h"

namespace travix::test {
namespace {

class TLibusbFirmware : public TLibusbTest {
 protected:
  // A test that wrote no image passes here too: remove only returns false for a missing file.
  void TearDown() override {
    std::filesystem::remove(Image);
    TLibusbTest::TearDown();
  }
  std::string Image = (std::filesystem::temp_directory_path() /
                       ("travix-libusb-fw-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                        ".hex")).string();
};

TEST_F(TLibusbFirmware, ALoadedDeviceComesBackWithFirmwareAndIsFound) {
  uint32_t loader = Attach(0x0040, TRAVIX_SIM_PATH_LOADER);
  ASSERT_EQ(0u, TRAVIX_SimLoaderTarget(loader, kWin));
  PutOnBus(loader);
  EXPECT_EQ(0u, GetDevices()) << "a device waiting for firmware takes no slot";

  // Two Intel HEX records: three data bytes at address 0, then the end-of-file record, which is
  // type 1 and carries no data.
  std::ofstream(Image) << HexRecord(0x0000, {0x02, 0xAB, 0x12}) << "\r\n" << HexRecord(0, {}, 1) << "\r\n";
  // The list is keyed by the product ID the device has with firmware, 8040, while the device on
  // the bus still answers as 0040, the same number without bit 15.
  std::string list = "8040=" + Image + "\n";
  EXPECT_EQ(1u, TRAVIX_UploadD15LoFirmwaresByPID(list.c_str()));
  uint32_t loaded = 0;
  // The restarted device is a new simulated device with an id of its own, so its memory is read
  // through loaded and no longer through loader.
  ASSERT_EQ(0u, TRAVIX_SimLoadedAs(loader, &loaded));
  ASSERT_NE(0u, loaded) << "the device restarted with its image";
  uint8_t memory[3] = {};
  ASSERT_EQ(0u, TRAVIX_SimMemory(loaded, TRAVIX_SIM_AREA_LOADER, 0, memory, 3, 0));
  EXPECT_EQ(std::vector<uint8_t>({0x02, 0xAB, 0x12}), std::vector<uint8_t>(memory, memory + 3));
  // A count of 1 would not be enough, because the loader alone already makes one listed device.
  // The product ID tells the new arrival from the old one.
  ASSERT_TRUE(BridgeWaitForListed(1, 0x8040)) << "the loader left the bus and the product arrived";
  EXPECT_EQ(1u, GetDevices());
  uint32_t index = 0;
  ASSERT_EQ(0u, PrepareDevice(index));
  EXPECT_EQ(0x8040u, Slot(0).PID);
}

TEST_F(TLibusbFirmware, TheControlIoctlChecksItsHeaderAsTheDriverDoes) {
  uint32_t loader = Attach(0x0040, TRAVIX_SIM_PATH_LOADER);
  PutOnBus(loader);
  usbhost::IDeviceProvider* provider = usbhost::PlatformProvider();
  std::vector<std::string> paths;
  provider->ListInterfacePaths(LoaderInterfaceGuid, paths);
  ASSERT_EQ(1u, paths.size());
  EXPECT_NE(std::string::npos, paths[0].find("pid_0040")) << "the loader finds the product ID in the path";
  usbhost::TProviderHandle* file = nullptr;
  ASSERT_EQ(0u, provider->Open(paths[0].c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               0, &file));

  uint8_t buffer[CYUSB_HEADER_SIZE + 2];
  // A vendor request to the device (0x40) with request 0xA0, value 0x0123, index 0 and length 2.
  // The value is the memory address, which is why the two data bytes are later looked for at
  // 0x0123.
  BuildCyControlHeader(buffer, 0x40, 0xA0, 0x0123, 0, 2);
  buffer[CYUSB_HEADER_SIZE] = 0x5A;
  buffer[CYUSB_HEADER_SIZE + 1] = 0xA5;
  DWORD returned = 0;
  // Each row spoils one thing in an otherwise good request, so a refusal can have only that cause.
  // The last row writes back the 0x40 that byte 0 already holds; there only the size is wrong.
  const struct {
    const char* what;
    size_t at;
    uint8_t value;
    DWORD inSize;
  } refused[] = {{"a reserved byte set", 20, 1, sizeof buffer},
                 {"an endpoint other than 0", 13, 0x86, sizeof buffer},
                 {"a length that disagrees with the buffer", 6, 3, sizeof buffer},
                 {"a buffer shorter than the header", 0, 0x40, CYUSB_HEADER_SIZE - 1}};
  for (const auto& c : refused) {
    // A fresh copy for each row: the spoilt byte must not carry over to the next one, and the
    // ioctl gets the same memory for input and output, so it might write to it.
    uint8_t bad[sizeof buffer];
    std::memcpy(bad, buffer, sizeof buffer);
    bad[c.at] = c.value;
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER),
              provider->Ioctl(file, IOCTL_CYUSB_CONTROL_TRANSFER, bad, c.inSize, bad, c.inSize, &returned))
        << c.what;
  }
  // This ioctl is turned down for its code, not its content, hence a different error from the rows
  // above.
  EXPECT_EQ(DWORD(ERROR_INVALID_FUNCTION),
            provider->Ioctl(file, IOCTL_CYUSB_DATA_TRANSFER, buffer, sizeof buffer, buffer, sizeof buffer, &returned));
  uint8_t memory[2] = {};
  ASSERT_EQ(0u, TRAVIX_SimMemory(loader, TRAVIX_SIM_AREA_LOADER, 0x0123, memory, 2, 0));
  EXPECT_EQ(0, memory[0]) << "nothing refused reached the device";

  // The untouched buffer goes through, which shows that the refusals came from the spoilt bytes.
  // The returned count covers the header as well as the two data bytes.
  ASSERT_EQ(0u, provider->Ioctl(file, IOCTL_CYUSB_CONTROL_TRANSFER, buffer, sizeof buffer, buffer, sizeof buffer, &returned));
  EXPECT_EQ(sizeof buffer, returned);
  ASSERT_EQ(0u, TRAVIX_SimMemory(loader, TRAVIX_SIM_AREA_LOADER, 0x0123, memory, 2, 0));
  EXPECT_EQ(std::vector<uint8_t>({0x5A, 0xA5}), std::vector<uint8_t>(memory, memory + 2));
  provider->Close(file);
}

}  // namespace
}  // namespace travix::test
