/*
 * Checks the simulated device's bulk pipes from both ends: the TRAVIX_Sim calls stand for the
 * device, pushing bytes for IN reads and taking what OUT writes left, while a TSimClient reads and
 * writes as the host. The parameterized tests run once per driver path, so both paths must give
 * the same codes, data and log entries. The plain fixture fixes one path per test and looks at the
 * capture's size limit and at argument and lifetime checks. Reads and takes consume bytes, so an
 * expectation depends on the calls before it.
 */
#include <numeric>
#include <vector>

#include "sim/sim_client.h"

namespace travix::test {
namespace {

using TBytes = std::vector<uint8_t>;

// A failed ASSERT_EQ returns only from this helper; the calling test carries on.
void Push(uint32_t simId, uint8_t pipeId, TBytes bytes) {
  ASSERT_EQ(0u, TRAVIX_SimBulkInPush(simId, pipeId, bytes.data(), static_cast<uint32_t>(bytes.size())));
}

// The size goes in as the room and comes back as the count taken. Trimming to it makes an empty
// capture compare equal to TBytes{}.
TBytes Take(uint32_t simId, uint32_t room, uint8_t pipeId = 0x02) {
  TBytes bytes(room);
  uint32_t size = room;
  EXPECT_EQ(0u, TRAVIX_SimBulkOutTake(simId, pipeId, bytes.data(), &size));
  EXPECT_LE(size, room);
  bytes.resize(size);
  return bytes;
}

class BulkPipesTest : public TSimHostTest, public testing::WithParamInterface<uint32_t> {};

TEST_P(BulkPipesTest, InReadsTakeWhatWasPushedInOrder) {
  uint32_t simId = AttachSim(0x8001, GetParam());
  TSimClient client(simId);
  // The two pushes hold 1 to 15 in sequence, so each value tells its place in the stream and a
  // lost or repeated byte shows.
  TBytes first(10);
  std::iota(first.begin(), first.end(), uint8_t{1});
  Push(simId, 0x86, first);
  Push(simId, 0x86, {11, 12, 13, 14, 15});
  Push(simId, 0x82, {0xA0, 0xA1});

  // A failed read leaves the data where it was.
  ASSERT_EQ(0u, TRAVIX_SimFailNext(simId, 1, ERROR_GEN_FAILURE));
  EXPECT_EQ(ERROR_GEN_FAILURE, client.Bulk(0x86, TBytes(4)).Code);

  TOutcome partial = client.Bulk(0x86, TBytes(4));
  EXPECT_EQ(0u, partial.Code);
  EXPECT_EQ(4u, partial.Bytes);
  EXPECT_EQ((TBytes{1, 2, 3, 4}), partial.Data);
  // A read bigger than what is there gets the rest, across pushes.
  TOutcome rest = client.Bulk(0x86, TBytes(64));
  EXPECT_EQ(0u, rest.Code);
  EXPECT_EQ((TBytes{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), rest.Data);
  // An empty pipe ends the read with a time-out, not with a success of zero bytes.
  EXPECT_EQ(ERROR_SEM_TIMEOUT, client.Bulk(0x86, TBytes(64)).Code);
  EXPECT_EQ((TBytes{0xA0, 0xA1}), client.Bulk(0x82, TBytes(8)).Data);

  std::vector<TLoggedTransfer> log = ReadSimLog(simId);
  // Reads are logged whatever their outcome and pushes are not: injected failure, partial, rest,
  // time-out, then the 0x82 read.
  ASSERT_EQ(5u, log.size());
  EXPECT_EQ(0x86, log[1].Transfer.pipeId);
  EXPECT_EQ(4u, log[1].Transfer.bytesTransferred);
  EXPECT_EQ((TBytes{1, 2, 3, 4}), log[1].Data);
  EXPECT_EQ(ERROR_SEM_TIMEOUT, log[3].Transfer.result);
  EXPECT_TRUE(log[3].Data.empty());
  EXPECT_EQ(0x82, log[4].Transfer.pipeId);
}

TEST_P(BulkPipesTest, OutWritesAreCapturedUntilTaken) {
  uint32_t simId = AttachSim(0x8001, GetParam());
  TSimClient client(simId);
  EXPECT_EQ(0u, client.Bulk(0x02, {1, 2, 3}).Code);
  ASSERT_EQ(0u, TRAVIX_SimFailNext(simId, 1, ERROR_SEM_TIMEOUT));
  EXPECT_EQ(ERROR_SEM_TIMEOUT, client.Bulk(0x02, {0xEE}).Code);  // failed: never arrived
  ASSERT_EQ(0u, TRAVIX_SimLogCapture(simId, 0));
  EXPECT_EQ(0u, client.Bulk(0x02, {4, 5}).Code);  // the log's copies are not the capture

  // The capture holds 1 to 5 without write boundaries, so taking 4 spans both writes and leaves
  // the 5.
  EXPECT_EQ((TBytes{1, 2, 3, 4}), Take(simId, 4));
  EXPECT_EQ((TBytes{5}), Take(simId, 10));
  EXPECT_EQ(TBytes{}, Take(simId, 10));
  uint32_t size = 0;
  // A null buffer is accepted here because the size is 0; with a size of 1 it is refused.
  EXPECT_EQ(0u, TRAVIX_SimBulkOutTake(simId, 0x02, nullptr, &size));
  EXPECT_EQ(0u, size);

  std::vector<TLoggedTransfer> log = ReadSimLog(simId);
  ASSERT_EQ(3u, log.size());
  EXPECT_EQ((TBytes{1, 2, 3}), log[0].Data);
  // With log capture at 0 the entry still counts its 2 bytes but keeps no copy of them.
  EXPECT_TRUE(log[2].Data.empty());
  EXPECT_EQ(2u, log[2].Transfer.bytesTransferred);
}

INSTANTIATE_TEST_SUITE_P(DriverPaths, BulkPipesTest, testing::Values(TRAVIX_SIM_PATH_CYUSB, TRAVIX_SIM_PATH_WINUSB),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                           return info.param == TRAVIX_SIM_PATH_CYUSB ? "CyUsb" : "WinUsb";
                         });

class BulkCaptureTest : public TSimHostTest {};

TEST_F(BulkCaptureTest, KeepsTheMostRecent16MiB) {
  uint32_t simId = AttachSim(0x8001, TRAVIX_SIM_PATH_WINUSB);
  TSimClient client(simId);
  ASSERT_EQ(0u, TRAVIX_SimLogCapture(simId, 0));
  // Six writes of 3 MiB: the first 2 MiB go, the capture starts inside the first write.
  constexpr uint32_t kMiB = 1u << 20;
  // Each write is filled with its own number, so a take shows which write its bytes came from. Of
  // the 18 MiB written 16 stay: 1 MiB of zeros plus five times 3 MiB.
  for (uint8_t fill = 0; fill < 6; ++fill) ASSERT_EQ(0u, client.Bulk(0x02, TBytes(3 * kMiB, fill)).Code);
  EXPECT_EQ(TBytes(kMiB, 0), Take(simId, kMiB));
  for (uint8_t fill = 1; fill < 6; ++fill) EXPECT_EQ(TBytes(3 * kMiB, fill), Take(simId, 3 * kMiB));
  EXPECT_EQ(TBytes{}, Take(simId, 1));
}

TEST_F(BulkCaptureTest, CallsCheckDeviceAndPipe) {
  uint32_t simId = AttachSim(0x8001, TRAVIX_SIM_PATH_CYUSB);
  uint8_t byte = 7;
  uint32_t size = 1;
  // 0x02 and 0x06 have the IN bit (0x80) clear; 0x84 has it set but is refused too, so the
  // direction alone is not enough.
  for (uint8_t pipeId : {0x02, 0x06, 0x84, 0x00})
    EXPECT_EQ(ERROR_INVALID_PARAMETER, TRAVIX_SimBulkInPush(simId, pipeId, &byte, 1)) << int{pipeId};
  for (uint8_t pipeId : {0x86, 0x82, 0x03, 0x06}) {
    size = 1;
    EXPECT_EQ(ERROR_INVALID_PARAMETER, TRAVIX_SimBulkOutTake(simId, pipeId, &byte, &size)) << int{pipeId};
  }
  EXPECT_EQ(ERROR_INVALID_PARAMETER, TRAVIX_SimBulkInPush(simId, 0x86, nullptr, 1));
  EXPECT_EQ(0u, TRAVIX_SimBulkInPush(simId, 0x86, nullptr, 0));
  size = 1;
  EXPECT_EQ(ERROR_INVALID_PARAMETER, TRAVIX_SimBulkOutTake(simId, 0x02, nullptr, &size));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, TRAVIX_SimBulkOutTake(simId, 0x02, &byte, nullptr));
  // An unknown device id gives a different code from a bad argument.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, TRAVIX_SimBulkInPush(simId + 1, 0x86, &byte, 1));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, TRAVIX_SimBulkOutTake(simId + 1, 0x02, &byte, &size));

  // What a detached device received can still be taken, as its log read; nothing can be pushed.
  {
    // The inner scope ends the client before the detach, so the later take does not lean on an
    // open client.
    TSimClient client(simId);
    ASSERT_EQ(0u, client.Bulk(0x02, {0x42}).Code);
  }
  ASSERT_EQ(0u, TRAVIX_SimDetach(simId));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, TRAVIX_SimBulkInPush(simId, 0x86, &byte, 1));
  EXPECT_EQ((TBytes{0x42}), Take(simId, 4));
  // Reset drops the capture that survived the detach.
  TRAVIX_SimReset();
  size = 1;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, TRAVIX_SimBulkOutTake(simId, 0x02, &byte, &size));
}

}  // namespace
}  // namespace travix::test
