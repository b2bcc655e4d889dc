/*
 * Checks the log that the simulator keeps of the transfers each device receives. A test attaches a
 * device, sends requests through TSimClient, then reads the entries back with ReadSimLog or
 * TRAVIX_SimLogEntry and compares them with what was sent. Entries are indexed from the oldest one
 * still kept, so an index names a different transfer once old entries have been dropped. Two
 * limits are tested separately: the number of entries and the amount of data copied.
 */
#include <cstring>
#include <thread>
#include <vector>

#include "sim/sim_client.h"

namespace travix::test {
namespace {

using TBytes = std::vector<uint8_t>;

class RequestLogTest : public TSimHostTest {};

TEST_F(RequestLogTest, RecordsWhatTheDeviceReceivedAndFromWhichThread) {
  uint32_t simId = AttachSim(0x8001, TRAVIX_SIM_PATH_CYUSB, 0, "Dev");
  TSimClient client(simId);
  // Built apart from the client's own header, to be compared byte for byte with the logged one.
  // Its length is 3 because Control ignores the length argument for OUT requests and uses the
  // three data bytes.
  TBytes sentHeader = CyControlHeader(0x40, 0xA2, 0x1E04, 0, 3);
  DWORD writerThread = 0;
  // The request goes out on a second thread so that the logged thread ID can be told from the
  // test's own. The join comes before the log is read, so writerThread is set and the entry is
  // complete.
  std::thread writer([&] {
    writerThread = GetCurrentThreadId();
    EXPECT_EQ(0u, client.Control(0x40, 0xA2, 0x1E04, 0, 0, {7, 8, 9}).Code);
  });
  writer.join();
  EXPECT_EQ(0u, client.Control(0xC0, 0x06, 0x0302, 0, 64).Code);

  std::vector<TLoggedTransfer> log = ReadSimLog(simId);
  // Must be an ASSERT, as the entries are indexed directly below.
  ASSERT_EQ(2u, log.size());
  const TTravixSimTransfer& out = log[0].Transfer;
  EXPECT_EQ(0u, out.kind);
  EXPECT_EQ(0x40, out.requestType);
  EXPECT_EQ(0xA2, out.request);
  EXPECT_EQ(0x1E04, out.value);
  EXPECT_EQ(0, out.index);
  EXPECT_EQ(3, out.length);
  EXPECT_EQ(0, out.pipeId);
  EXPECT_EQ(1, out.cyHeaderValid);
  EXPECT_EQ(0, std::memcmp(sentHeader.data(), out.cyHeader, CYUSB_HEADER_SIZE));
  EXPECT_EQ(0u, out.result);
  EXPECT_EQ(3u, out.bytesTransferred);
  EXPECT_EQ(writerThread, out.threadId);
  EXPECT_EQ((TBytes{7, 8, 9}), log[0].Data);

  // IN: the data stage is what the device returned, not the room asked for.
  EXPECT_EQ(GetCurrentThreadId(), log[1].Transfer.threadId);
  EXPECT_EQ(64, log[1].Transfer.length);
  EXPECT_EQ(8u, log[1].Transfer.bytesTransferred);
  EXPECT_EQ((TBytes{8, 3, 'D', 0, 'e', 0, 'v', 0}), log[1].Data);

  // Too little room for the data stage: 122 and the size needed.
  uint8_t room[4];
  // The size goes in as the room available, 4, and comes back as the size needed, 8: a two-byte
  // header and three characters of two bytes each.
  uint32_t size = sizeof room;
  TTravixSimTransfer transfer{};
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, TRAVIX_SimLogEntry(simId, 1, &transfer, room, &size));
  EXPECT_EQ(8u, size);
  EXPECT_EQ(ERROR_INVALID_INDEX, TRAVIX_SimLogEntry(simId, 2, &transfer, room, &size));

  ASSERT_EQ(0u, TRAVIX_SimLogClear(simId));
  EXPECT_TRUE(ReadSimLog(simId).empty());
}

TEST_F(RequestLogTest, WinUsbTransfersCarryNoCyUsbHeader) {
  uint32_t simId = AttachSim(0x8001, TRAVIX_SIM_PATH_WINUSB);
  TSimClient client(simId);
  EXPECT_EQ(0u, client.Bulk(0x02, {5, 6}).Code);
  std::vector<TLoggedTransfer> log = ReadSimLog(simId);
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(1u, log[0].Transfer.kind);
  EXPECT_EQ(0x02, log[0].Transfer.pipeId);
  EXPECT_EQ(0, log[0].Transfer.cyHeaderValid);
  // A bulk entry leaves length at 0, so the amount sent is found in bytesTransferred.
  EXPECT_EQ(0, log[0].Transfer.length);
  EXPECT_EQ(2u, log[0].Transfer.bytesTransferred);
  EXPECT_EQ((TBytes{5, 6}), log[0].Data);
}

TEST_F(RequestLogTest, DataCaptureCanBeSwitchedOff) {
  uint32_t simId = AttachSim(0x8001, TRAVIX_SIM_PATH_WINUSB);
  TSimClient client(simId);
  // Switching capture off leaves out the data bytes only. The transfer is still logged with its
  // byte count, which is why two entries are expected below.
  ASSERT_EQ(0u, TRAVIX_SimLogCapture(simId, 0));
  client.Control(0x40, 0xA2, 0x1E00, 0, 0, {1, 2, 3});
  ASSERT_EQ(0u, TRAVIX_SimLogCapture(simId, 1));
  client.Control(0x40, 0xA2, 0x1E00, 0, 0, {4, 5});
  EXPECT_EQ(ERROR_INVALID_PARAMETER, TRAVIX_SimLogCapture(simId, 2));

  std::vector<TLoggedTransfer> log = ReadSimLog(simId);
  ASSERT_EQ(2u, log.size());
  EXPECT_TRUE(log[0].Data.empty());
  EXPECT_EQ(3u, log[0].Transfer.bytesTransferred);
  EXPECT_EQ((TBytes{4, 5}), log[1].Data);
}

TEST_F(RequestLogTest, KeepsTheMostRecentEntries) {
  uint32_t simId = AttachSim(0x8001, TRAVIX_SIM_PATH_WINUSB);
  TSimClient client(simId);
  // The value field carries the loop counter, so each entry shows which request it was. Of 4100
  // requests 4096 are kept: values 0 to 3 are gone, index 0 holds 4 and index 4095 holds 4099.
  for (uint16_t i = 0; i < 4100; ++i) client.Control(0xC0, 0xA2, i, 0, 1);
  uint32_t count = 0;
  ASSERT_EQ(0u, TRAVIX_SimLogCount(simId, &count));
  EXPECT_EQ(4096u, count);
  TTravixSimTransfer transfer{};
  uint32_t size = 1;
  uint8_t data = 0;
  ASSERT_EQ(0u, TRAVIX_SimLogEntry(simId, 0, &transfer, &data, &size));
  EXPECT_EQ(4, transfer.value);  // entries count from the oldest kept
  ASSERT_EQ(0u, TRAVIX_SimLogEntry(simId, 4095, &transfer, &data, &size));
  EXPECT_EQ(4099, transfer.value);
}

TEST_F(RequestLogTest, DataCopiesAreBounded) {
  uint32_t simId = AttachSim(0x8001, TRAVIX_SIM_PATH_WINUSB);
  TSimClient client(simId);
  constexpr size_t kMiB = 1 << 20;
  // Each transfer is filled with its own number, so a kept entry shows both which transfer it was
  // and whether its bytes are intact.
  for (uint8_t i = 0; i < 6; ++i) EXPECT_EQ(0u, client.Bulk(0x02, TBytes(kMiB, i)).Code);

  // A few MiB of copies at most: the oldest entries went, those kept are intact.
  std::vector<TLoggedTransfer> log = ReadSimLog(simId);
  ASSERT_GE(log.size(), 2u);
  ASSERT_LT(log.size(), 6u);
  for (size_t n = 0; n < log.size(); ++n) {
    // The kept entries are the last ones sent. With four kept, entry 0 must be transfer 6 - 4 + 0
    // = 2 and entry 3 transfer 5.
    uint8_t written = static_cast<uint8_t>(6 - log.size() + n);
    EXPECT_TRUE(TBytes(kMiB, written) == log[n].Data) << "entry " << n;
  }
}

}  // namespace
}  // namespace travix::test
