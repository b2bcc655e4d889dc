/*
 * Checks how simulated devices answer control requests: descriptors, name, firmware version,
 * EEPROM and loader memory. RequestsTest runs its cases once on the CyUSB path and once on the
 * WinUSB path, so both must give the same answers and error codes. The other tests cover loader
 * writes, the WinUSB descriptor call, and DirectControl, which reaches a device by its ID without
 * opening it. Effects are confirmed from the other side, through TRAVIX_SimMemory or the transfer
 * log.
 */
#include <cstring>
#include <vector>

#include "sim/sim_client.h"
#include "sim/sim_direct.h"

namespace travix::test {
namespace {

using TBytes = std::vector<uint8_t>;

// Every device answers these alike on both driver paths.
class RequestsTest : public TSimHostTest, public testing::WithParamInterface<uint32_t> {};

TEST_P(RequestsTest, AnswersEveryDeviceGives) {
  uint32_t simId = AttachSim(0x8045, GetParam(), 0x0102030405060708ull, "Sim A");
  TSimClient client(simId);
  // Multi-byte fields are low byte first, so product ID 0x8045 stands as 0x45, 0x80 at offsets 10
  // and 11.
  const TBytes descriptor = {18, 1, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 64, 0x09, 0x12,
                             0x45, 0x80, 0x00, 0x01, 1, 2, 3, 1};
  // The first byte is the whole length: 2 for the header and 2 for each of the five characters, 12
  // in all. The 3 is the USB string descriptor type.
  const TBytes name = {12, 3, 'S', 0, 'i', 0, 'm', 0, ' ', 0, 'A', 0};
  // A request for more than there is gets a short answer, as the name asked for with 255 bytes
  // gives 12, while a request for less is cut. EEPROM reads differ: one byte at 0x1FFF is the last
  // of 8 KiB, and two bytes from there fail instead of being cut. The serial number
  // 0x0102030405060708 is stored low byte first and so reads 8 down to 1.
  struct TCase {
    const char* what;
    uint8_t requestType, request;
    uint16_t value, index, length;
    DWORD error;
    TBytes answer;
  } cases[] = {
      {"device descriptor", 0x80, 0x06, 0x0100, 0, 18, 0, descriptor},
      {"descriptor cut to the length asked", 0x80, 0x06, 0x0100, 0, 8, 0, TBytes(descriptor.begin(), descriptor.begin() + 8)},
      {"configuration descriptor", 0x80, 0x06, 0x0200, 0, 9, ERROR_GEN_FAILURE, {}},
      {"name", 0xC0, 0x06, 0x0302, 0, 255, 0, name},
      {"name cut", 0xC0, 0x06, 0x0302, 0, 4, 0, TBytes(name.begin(), name.begin() + 4)},
      {"name with another value", 0xC0, 0x06, 0x0303, 0, 64, ERROR_GEN_FAILURE, {}},
      {"firmware version", 0xC0, 0xA3, 0x8000, 1, 3, 0, {0x05, 0x00, 0x02}},
      {"serial number in EEPROM", 0xC0, 0xA2, 0x1DF8, 0, 8, 0, {8, 7, 6, 5, 4, 3, 2, 1}},
      {"last EEPROM byte", 0xC0, 0xA2, 0x1FFF, 0, 1, 0, {0}},
      {"EEPROM read past 8 KiB", 0xC0, 0xA2, 0x1FFF, 0, 2, ERROR_GEN_FAILURE, {}},
      {"loader request on a device with firmware", 0x40, 0xA0, 0xE600, 0, 0, ERROR_GEN_FAILURE, {}},
      {"unknown vendor request", 0xC0, 0x55, 0, 0, 4, ERROR_GEN_FAILURE, {}},
      {"class request", 0xA0, 0x06, 0x0100, 0, 18, ERROR_GEN_FAILURE, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TOutcome outcome = client.Control(c.requestType, c.request, c.value, c.index, c.length);
    EXPECT_EQ(c.error, outcome.Code);
    // Control leaves Data empty when a call fails, so this also holds for the rows that expect an
    // error.
    EXPECT_EQ(c.answer, outcome.Data);
  }

  // EEPROM writes land in the memory the simulation API shows.
  EXPECT_EQ(0u, client.Control(0x40, 0xA2, 0x1E10, 0, 0, {0xAB, 0xCD}).Code);
  uint8_t stored[2] = {};
  // The last argument gives the direction: 0 reads the area into the buffer, 1 writes the buffer
  // to the area.
  ASSERT_EQ(0u, TRAVIX_SimMemory(simId, TRAVIX_SIM_AREA_EEPROM, 0x1E10, stored, 2, 0));
  EXPECT_EQ(0xAB, stored[0]);
  EXPECT_EQ(0xCD, stored[1]);
  EXPECT_EQ(ERROR_GEN_FAILURE, client.Control(0x40, 0xA2, 0x1FFF, 0, 0, {1, 2}).Code);

  // The firmware-version answer is settable, so a test can make the library's check fail.
  const uint8_t old[3] = {0xFF, 0x00, 0x00};
  // The cast is needed because one non-const pointer serves both directions. With 1 as the last
  // argument the buffer is the source.
  ASSERT_EQ(0u, TRAVIX_SimMemory(simId, TRAVIX_SIM_AREA_FW_VERSION, 0, const_cast<uint8_t*>(old), 3, 1));
  EXPECT_EQ((TBytes{0xFF, 0x00, 0x00}), client.Control(0xC0, 0xA3, 0x8000, 1, 3).Data);
}

TEST_P(RequestsTest, NamelessDeviceAnswersTheHeaderAlone) {
  TSimClient client(AttachSim(0x8001, GetParam(), 0, nullptr));
  // A null name still gets a valid string descriptor. Its length byte is 2, counting just the
  // header, and no characters follow.
  EXPECT_EQ((TBytes{2, 3}), client.Control(0xC0, 0x06, 0x0302, 0, 64).Data);
  // No serial number leaves zeros where it would be.
  EXPECT_EQ(TBytes(8, 0), client.Control(0xC0, 0xA2, 0x1DF8, 0, 8).Data);
}

INSTANTIATE_TEST_SUITE_P(DriverPaths, RequestsTest, testing::Values(TRAVIX_SIM_PATH_CYUSB, TRAVIX_SIM_PATH_WINUSB),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                           // The returned text becomes part of the test's name, so it must be
                           // unique for each path and hold only characters that googletest accepts
                           // there.
                           return info.param == TRAVIX_SIM_PATH_CYUSB ? "CyUsb" : "WinUsb";
                         });

class LoaderTest : public TSimHostTest {};

TEST_F(LoaderTest, WritesGoToLoaderMemory) {
  uint32_t simId = AttachSim(0x0040, TRAVIX_SIM_PATH_LOADER);
  TSimClient client(simId);
  EXPECT_EQ(0u, client.Control(0x40, 0xA0, 0xE600, 0, 0, {1}).Code);
  EXPECT_EQ(0u, client.Control(0x40, 0xA0, 0x0010, 0, 0, {0x02, 0xAB, 0x12}).Code);
  EXPECT_EQ(0u, client.Control(0x40, 0xA0, 0xFFFF, 0, 0, {0x77}).Code);
  // Two bytes from 0xFFFF would run past the 64 KiB address space. The 0x77 read back below shows
  // that the refused write did not change the last byte.
  EXPECT_EQ(ERROR_GEN_FAILURE, client.Control(0x40, 0xA0, 0xFFFF, 0, 0, {1, 2}).Code);

  uint8_t memory[3] = {};
  ASSERT_EQ(0u, TRAVIX_SimMemory(simId, TRAVIX_SIM_AREA_LOADER, 0x0010, memory, 3, 0));
  EXPECT_EQ(0, std::memcmp(memory, "\x02\xAB\x12", 3));
  ASSERT_EQ(0u, TRAVIX_SimMemory(simId, TRAVIX_SIM_AREA_LOADER, 0xE600, memory, 1, 0));
  EXPECT_EQ(1, memory[0]);
  ASSERT_EQ(0u, TRAVIX_SimMemory(simId, TRAVIX_SIM_AREA_LOADER, 0xFFFF, memory, 1, 0));
  EXPECT_EQ(0x77, memory[0]);
  // It still tells what it is.
  EXPECT_EQ(0x40, client.Control(0x80, 0x06, 0x0100, 0, 18).Data.at(10));
}

class WinUsbDescriptorTest : public TSimHostTest {};

TEST_F(WinUsbDescriptorTest, GetDescriptorIsAStandardRequest) {
  uint32_t simId = AttachSim(0x8002, TRAVIX_SIM_PATH_WINUSB);
  TSimClient client(simId);
  UCHAR descriptor[18] = {};
  ULONG transferred = 0;
  // Called directly, not through the client's Control, to see which request the WinUSB function
  // makes of its arguments. The log must show type 1 and index 0 joined as value 0x0100, and the
  // language 0x0409 as the request's index.
  ASSERT_TRUE(WinUsb().GetDescriptor(client.Interface, 1, 0, 0x0409, descriptor, 18, &transferred));
  EXPECT_EQ(18u, transferred);
  EXPECT_EQ(0x02, descriptor[10]);
  EXPECT_EQ(0x80, descriptor[11]);
  EXPECT_FALSE(WinUsb().GetDescriptor(client.Interface, 2, 0, 0x0409, descriptor, 18, &transferred));
  EXPECT_EQ(ERROR_GEN_FAILURE, GetLastError());

  std::vector<TLoggedTransfer> log = ReadSimLog(simId);
  // The refused configuration descriptor is logged too, so a failed request still counts as one
  // the device received.
  ASSERT_EQ(2u, log.size());
  const TTravixSimTransfer& first = log[0].Transfer;
  EXPECT_EQ(0u, first.kind);
  EXPECT_EQ(0x80, first.requestType);
  EXPECT_EQ(6, first.request);
  EXPECT_EQ(0x0100, first.value);
  EXPECT_EQ(0x0409, first.index);
  EXPECT_EQ(18, first.length);
  EXPECT_EQ(0x0200, log[1].Transfer.value);

  // A buffer smaller than the setup packet's length is refused.
  WINUSB_SETUP_PACKET setup{0xC0, 0xA3, 0x8000, 1, 3};
  EXPECT_FALSE(WinUsb().ControlTransfer(client.Interface, setup, descriptor, 2, &transferred, nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

TEST_F(WinUsbDescriptorTest, DirectControlRunsWhatTheDeviceRuns) {
  uint32_t simId = AttachSim(0x8002, TRAVIX_SIM_PATH_WINUSB);
  WINUSB_SETUP_PACKET setup{0x80, 0x06, 0x0100, 0, 18};
  uint8_t data[18] = {};
  uint32_t transferred = 0;
  // No client is opened here, as DirectControl needs just the simulation ID.
  ASSERT_EQ(0u, sim::DirectControl(simId, setup, data, 18, &transferred));
  EXPECT_EQ(18u, transferred);
  EXPECT_EQ(0x80, data[11]);
  // Makes the next transfer, and that one alone, fail with error code 0, which is reported as
  // kFailedWithoutCode so that it can't pass for success. The count of 2 below shows that the
  // failed transfer was logged.
  ASSERT_EQ(0u, TRAVIX_SimFailNext(simId, 1, 0));
  EXPECT_EQ(kFailedWithoutCode, sim::DirectControl(simId, setup, data, 18, &transferred));
  uint32_t count = 0;
  TRAVIX_SimLogCount(simId, &count);
  EXPECT_EQ(2u, count);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, sim::DirectControl(simId + 1, setup, data, 18, &transferred));
  // Succeeds again because the single failure has been used up. It also shows that the device was
  // still there just before the reset, so the error after it comes from the reset.
  ASSERT_EQ(0u, sim::DirectControl(simId, setup, data, 18, &transferred));
  TRAVIX_SimReset();
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, sim::DirectControl(simId, setup, data, 18, &transferred));
}

}  // namespace
}  // namespace travix::test
