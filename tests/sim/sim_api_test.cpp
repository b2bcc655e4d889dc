/*
 * Checks the simulation API itself: argument checks, IDs, memory areas, device paths and the count
 * of open handles. Most tests call the TRAVIX_Sim functions directly and compare the returned
 * Windows error code, where 0 is success. TSimClient comes in only where real opens are needed, to
 * make the handle count move. Limits are tested on both sides, with the last accepted value and
 * the first refused one.
 */
#include <string>
#include <vector>

#include "sim/sim_client.h"

namespace travix::test {
namespace {

class SimApiTest : public TSimHostTest {};

TEST_F(SimApiTest, AttachChecksItsArguments) {
  // A string descriptor states its length in one byte. 126 characters take 2 + 2 * 126 = 254 bytes
  // and fit; 127 would take 256. The strings must outlive the table below, which holds their
  // c_str() pointers.
  const std::string longest(126, 'x'), tooLong(127, 'x');
  struct TCase {
    uint32_t productId, driverPath;
    const char* name;
    bool bWithId;
    uint32_t result;
  } cases[] = {
      {0xFFFF, TRAVIX_SIM_PATH_LOADER, longest.c_str(), true, 0},
      {0x10000, TRAVIX_SIM_PATH_CYUSB, "", true, ERROR_INVALID_PARAMETER},
      {0x8001, 3, "", true, ERROR_INVALID_PARAMETER},
      {0x8001, TRAVIX_SIM_PATH_CYUSB, tooLong.c_str(), true, ERROR_INVALID_PARAMETER},
      {0x8001, TRAVIX_SIM_PATH_CYUSB, "", false, ERROR_INVALID_PARAMETER},
  };
  for (const TCase& c : cases) {
    uint32_t simId = 0;
    // Rows with bWithId false pass a null result pointer, which must be refused even though the
    // other arguments are good.
    EXPECT_EQ(c.result, TRAVIX_SimAttach(c.productId, c.driverPath, 0, c.name, c.bWithId ? &simId : nullptr))
        << std::hex << c.productId << " " << c.driverPath;
  }
}

TEST_F(SimApiTest, IdsCountUpAndAreNeverReused) {
  uint32_t first = AttachSim(0x8001, TRAVIX_SIM_PATH_CYUSB);
  uint32_t second = AttachSim(0x8001, TRAVIX_SIM_PATH_CYUSB);
  EXPECT_GE(first, 1u);
  EXPECT_EQ(first + 1, second);
  TRAVIX_SimReset();
  // The reset removes the devices but does not restart the numbering, so an ID kept from before it
  // finds nothing instead of a newer device.
  EXPECT_EQ(second + 1, AttachSim(0x8001, TRAVIX_SIM_PATH_CYUSB));
  uint32_t count = 0;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, TRAVIX_SimLogCount(first, &count));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, TRAVIX_SimLogCount(0, &count));
}

TEST_F(SimApiTest, MemoryAreasAndTheirBounds) {
  uint32_t device = AttachSim(0x8001, TRAVIX_SIM_PATH_CYUSB, 0xA1B2C3D4E5F60718ull);
  uint32_t loader = AttachSim(0x0040, TRAVIX_SIM_PATH_LOADER);
  // The result tells three mistakes apart: an area this device lacks, an area number that doesn't
  // exist, and a range that leaves the area. Offset 0x1FF8 with 8 bytes ends exactly at 0x2000 and
  // passes. Offset 0xFFFFFFFF with 2 bytes would wrap to 1 in 32-bit arithmetic, so the bounds
  // check must not rely on such a sum.
  struct TCase {
    uint32_t simId, area, offset, size, write, result;
  } cases[] = {
      {device, TRAVIX_SIM_AREA_EEPROM, 0x1FF8, 8, 1, 0},
      {device, TRAVIX_SIM_AREA_EEPROM, 0x1FF8, 9, 0, ERROR_BAD_LENGTH},
      {device, TRAVIX_SIM_AREA_EEPROM, 0xFFFFFFFF, 2, 0, ERROR_BAD_LENGTH},
      {device, TRAVIX_SIM_AREA_FW_VERSION, 0, 3, 1, 0},
      {device, TRAVIX_SIM_AREA_FW_VERSION, 1, 3, 0, ERROR_BAD_LENGTH},
      {device, TRAVIX_SIM_AREA_LOADER, 0, 1, 0, ERROR_BAD_TOKEN_TYPE},
      {loader, TRAVIX_SIM_AREA_LOADER, 0xFFFF, 1, 1, 0},
      {loader, TRAVIX_SIM_AREA_LOADER, 0xFFFF, 2, 0, ERROR_BAD_LENGTH},
      {device, TRAVIX_SIM_AREA_FLASH, 0, 1, 0, ERROR_BAD_TOKEN_TYPE},
      {device, TRAVIX_SIM_AREA_ADC_CAL, 0, 1, 0, ERROR_BAD_TOKEN_TYPE},
      {device, 9, 0, 1, 0, ERROR_INVALID_PARAMETER},
      {device, TRAVIX_SIM_AREA_EEPROM, 0, 1, 2, ERROR_INVALID_PARAMETER},
      {loader + 1, TRAVIX_SIM_AREA_EEPROM, 0, 1, 0, ERROR_FILE_NOT_FOUND},
  };
  for (const TCase& c : cases) {
    // Sixteen bytes cover the largest size in the table, 9. The buffer is zeroed, so the write
    // rows store zeros, and none of them touches the serial number read below.
    std::vector<uint8_t> buffer(16);
    EXPECT_EQ(c.result, TRAVIX_SimMemory(c.simId, c.area, c.offset, buffer.data(), c.size, c.write))
        << "area " << c.area << " offset " << c.offset << " size " << c.size;
  }

  uint8_t serial[8] = {};
  ASSERT_EQ(0u, TRAVIX_SimMemory(device, TRAVIX_SIM_AREA_EEPROM, 0x1DF8, serial, 8, 0));
  EXPECT_EQ((std::vector<uint8_t>{0x18, 0x07, 0xF6, 0xE5, 0xD4, 0xC3, 0xB2, 0xA1}),
            std::vector<uint8_t>(serial, serial + 8));
}

TEST_F(SimApiTest, DevicePathNeedsRoomForTheZero) {
  uint32_t simId = AttachSim(0x8001, TRAVIX_SIM_PATH_WINUSB);
  uint32_t size = 0;
  // A null buffer asks for the size, which includes the terminating zero.
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, TRAVIX_SimDevicePath(simId, nullptr, &size));
  std::vector<char> path(size);
  uint32_t room = size - 1;
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, TRAVIX_SimDevicePath(simId, path.data(), &room));
  // The failed call replaced the short size with the full one, which is what lets the next call
  // succeed with the same variable.
  EXPECT_EQ(size, room);
  EXPECT_EQ(0u, TRAVIX_SimDevicePath(simId, path.data(), &room));
  EXPECT_EQ(size - 1, std::string(path.data()).size());
}

TEST_F(SimApiTest, OpenHandlesCountsFilesAndInterfaces) {
  uint32_t simId = AttachSim(0x8001, TRAVIX_SIM_PATH_WINUSB);
  auto open = [&] {
    // Starts at a value no step expects, so a call that returns 0 without storing a count is
    // noticed.
    uint32_t count = 99;
    EXPECT_EQ(0u, TRAVIX_SimOpenHandles(simId, &count));
    return count;
  };
  EXPECT_EQ(0u, open());
  {
    TSimClient first(simId);
    // A client on the WinUSB path holds two handles, the file and the WinUSB interface. Its
    // destructor gives both back, so the count is 0 again after the block.
    EXPECT_EQ(2u, open());
    TSimClient second(simId);
    EXPECT_EQ(4u, open());
  }
  EXPECT_EQ(0u, open());
}

}  // namespace
}  // namespace travix::test
