/*
 * Injects faults into simulated devices and checks what an open client, the interface list and the
 * device's log show afterwards. A fault is set on one device by id, and later transfers use it up
 * or trip it, so the order and number of transfers in a test matter. A device that merely fails
 * stays listed. One that is gone answers its open handles with ERROR_DEVICE_NOT_CONNECTED, while
 * calls that act on it by id get ERROR_FILE_NOT_FOUND. All of it runs on both driver paths.
 */
#include <algorithm>
#include <vector>

#include "usbhost/interface_guids.h"
#include "sim/sim_client.h"

namespace travix::test {
namespace {

using TBytes = std::vector<uint8_t>;

class FaultsTest : public TSimHostTest, public testing::WithParamInterface<uint32_t> {
 protected:
  // 18 bytes is the full length of a USB device descriptor, so a shortened answer is easy to tell.
  static TOutcome ReadDescriptor(TSimClient& client, uint16_t length = 18) {
    return client.Control(0x80, 0x06, 0x0100, 0, length);
  }
  static bool Enumerated(const std::string& path) {
    std::vector<std::string> paths;
    // Searching under both interface GUIDs lets one check serve either path. It relies on the
    // second call adding to the paths the first one found.
    for (const GUID* g : {&CyUsbInterfaceGuid, &WinUsbInterfaceGuid}) SimProvider()->ListInterfacePaths(*g, paths);
    return std::find(paths.begin(), paths.end(), path) != paths.end();
  }
};

TEST_P(FaultsTest, FailNextFailsThatManyTransfers) {
  struct TCase {
    uint32_t code;
    // A code of 0 still fails the transfer; the client and the log then both show
    // kFailedWithoutCode.
    DWORD seen;  // what the caller sees
  } cases[] = {{ERROR_SEM_TIMEOUT, ERROR_SEM_TIMEOUT}, {ERROR_DEVICE_NOT_CONNECTED, ERROR_DEVICE_NOT_CONNECTED},
               {0, kFailedWithoutCode}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.code);
    uint32_t simId = AttachSim(0x8001, GetParam());
    TSimClient client(simId);
    // One counter covers control and bulk alike: the descriptor read and the bulk write use up the
    // 2, and the third transfer succeeds.
    ASSERT_EQ(0u, TRAVIX_SimFailNext(simId, 2, c.code));
    EXPECT_EQ(c.seen, ReadDescriptor(client).Code);
    EXPECT_EQ(c.seen, client.Bulk(0x02, {1}).Code);
    EXPECT_EQ(0u, ReadDescriptor(client).Code);
    std::vector<TLoggedTransfer> log = ReadSimLog(simId);
    ASSERT_EQ(3u, log.size());
    EXPECT_EQ(c.seen, log[0].Transfer.result);
    EXPECT_EQ(c.seen, log[1].Transfer.result);
    EXPECT_EQ(0u, log[2].Transfer.result);
    // Failing with a code is not being unplugged: the device stays.
    EXPECT_TRUE(Enumerated(client.Path));
  }
}

TEST_P(FaultsTest, ShortReplyCutsOneRequestsAnswers) {
  uint32_t simId = AttachSim(0x8001, GetParam(), 0, "Name");
  TSimClient client(simId);
  ASSERT_EQ(0u, TRAVIX_SimShortReply(simId, 0x80, 0x06, 8));
  TOutcome cut = ReadDescriptor(client);
  EXPECT_EQ(0u, cut.Code);
  EXPECT_EQ(8u, cut.Data.size());
  // The full 10 bytes are more than the limit of 8, so a cut applied to request 0x06 under any
  // request type would show here.
  EXPECT_EQ(10u, client.Control(0xC0, 0x06, 0x0302, 0, 64).Data.size());  // other requests keep theirs
  // 0xFFFFFFFF lifts the limit, and all 18 bytes return.
  ASSERT_EQ(0u, TRAVIX_SimShortReply(simId, 0x80, 0x06, 0xFFFFFFFF));
  EXPECT_EQ(18u, ReadDescriptor(client).Data.size());
}

TEST_P(FaultsTest, UnplugAfterCountsTransfers) {
  uint32_t simId = AttachSim(0x8001, GetParam());
  TSimClient client(simId);
  ASSERT_EQ(0u, TRAVIX_SimUnplugAfter(simId, 2));
  EXPECT_EQ(0u, ReadDescriptor(client).Code);
  EXPECT_TRUE(Enumerated(client.Path));
  // The second transfer still gets its own stall code; the device goes only after answering it,
  // and the third transfer finds it missing.
  EXPECT_EQ(ERROR_GEN_FAILURE, client.Control(0xC0, 0x55, 0, 0, 1).Code);  // a stall counts too
  EXPECT_FALSE(Enumerated(client.Path));
  EXPECT_EQ(ERROR_DEVICE_NOT_CONNECTED, ReadDescriptor(client).Code);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, TRAVIX_SimUnplugAfter(simId, 1));

  uint32_t atOnce = AttachSim(0x8001, GetParam());
  // A count of 0 unplugs at once, without waiting for a transfer.
  ASSERT_EQ(0u, TRAVIX_SimUnplugAfter(atOnce, 0));
  EXPECT_FALSE(Enumerated(SimPath(atOnce)));
}

TEST_P(FaultsTest, DetachedDeviceFailsItsOpenHandlesAndKeepsItsLog) {
  uint32_t simId = AttachSim(0x8001, GetParam());
  TSimClient client(simId);
  ASSERT_EQ(0u, TRAVIX_SimDetach(simId));
  EXPECT_EQ(ERROR_DEVICE_NOT_CONNECTED, ReadDescriptor(client).Code);
  EXPECT_EQ(ERROR_DEVICE_NOT_CONNECTED, client.Bulk(0x86, TBytes(4)).Code);
  EXPECT_EQ(INVALID_HANDLE_VALUE, OpenPath(client.Path));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());

  std::vector<TLoggedTransfer> log = ReadSimLog(simId);
  // Transfers tried after the detach are still logged, with the error the client saw.
  ASSERT_EQ(2u, log.size());
  EXPECT_EQ(ERROR_DEVICE_NOT_CONNECTED, log[0].Transfer.result);
  EXPECT_EQ(ERROR_DEVICE_NOT_CONNECTED, log[1].Transfer.result);
  uint32_t open = 0;
  EXPECT_EQ(0u, TRAVIX_SimOpenHandles(simId, &open));
  // A WinUSB client holds a file and an interface handle, a CyUSB client only the file. Detaching
  // closes neither.
  EXPECT_EQ(client.bWinUsb ? 2u : 1u, open);

  // Calls that act on the device know it no more.
  uint8_t byte = 0;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, TRAVIX_SimDetach(simId));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, TRAVIX_SimFailNext(simId, 1, 5));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, TRAVIX_SimMemory(simId, TRAVIX_SIM_AREA_EEPROM, 0, &byte, 1, 0));
}

TEST_P(FaultsTest, ResetForgetsEveryDevice) {
  uint32_t simId = AttachSim(0x8001, GetParam());
  TSimClient client(simId);
  // These failures are still pending at the reset; the read below must report a missing device,
  // not code 121.
  ASSERT_EQ(0u, TRAVIX_SimFailNext(simId, 5, 121));
  ASSERT_EQ(0u, TRAVIX_SimReset());

  uint32_t count = 0;
  // Unlike a detach, a reset takes the log away too.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, TRAVIX_SimLogCount(simId, &count));
  EXPECT_FALSE(Enumerated(client.Path));
  EXPECT_EQ(ERROR_DEVICE_NOT_CONNECTED, ReadDescriptor(client).Code);
  // Ids are never given out again.
  EXPECT_GT(AttachSim(0x8001, GetParam()), simId);
}

INSTANTIATE_TEST_SUITE_P(DriverPaths, FaultsTest, testing::Values(TRAVIX_SIM_PATH_CYUSB, TRAVIX_SIM_PATH_WINUSB),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                           return info.param == TRAVIX_SIM_PATH_CYUSB ? "CyUsb" : "WinUsb";
                         });

}  // namespace
}  // namespace travix::test
