// Bulk pipes, pipe queries, the thread's handle and the debug functions.
#include <thread>

#include "core/device_table.h"
#include "support/sim_fixture.h"

namespace travix::test {
namespace {


// Moves bytes through bulk pipes on both driver paths and checks the pipe query, the per-thread
// device handle and the debug functions. The simulator is the far end: what is pushed into it is
// read by KBX_GenericBulkIn, and what the library sends is taken back out of it. The bulk calls
// check the slot index before the transfer, so errors for a bad slot need no device.
class RawPipesTest : public TSimTest {};

using RawPipesPathTest = TOnEachPath<RawPipesTest>;

TEST_F(RawPipesTest, GetPipesFillsWhatFits) {
  AttachAndFind(0x8040, kWin);
  const struct {
    uint32_t room, filled;
  } cases[] = {{0, 0}, {2, 2}, {5, 3}};
  for (const auto& c : cases) {
    // The 7s show which elements the call leaves alone; room 2 gets two pipes, while the count
    // still says 3.
    uint32_t pipes[5] = {7, 7, 7, 7, 7};
    uint32_t count = c.room;
    ASSERT_EQ(0u, GetPipes(0, &count, pipes)) << c.room;
    EXPECT_EQ(3u, count) << "the number of endpoints, whatever the room";
    for (uint32_t i = 0; i < 5; ++i) {
      if (i >= c.filled) {
        EXPECT_EQ(7u, pipes[i]) << "element " << i << " is not written";
      }
    }
    if (c.filled >= 2) {
      // The low byte is the endpoint address, 0x80 for IN plus 6; the 2 above it is the pipe type,
      // bulk.
      EXPECT_EQ(0x286u, pipes[0]) << "bulk IN endpoint 6";
      EXPECT_EQ(0x282u, pipes[1]);
    }
    if (c.filled == 3) {
      EXPECT_EQ(0x202u, pipes[2]) << "bulk OUT endpoint 2";
    }
  }
  AttachAndFind(0x8040, kCy);
  uint32_t count = 4, pipes[4];
  EXPECT_EQ(ERROR_NOT_SUPPORTED, GetPipes(1, &count, pipes)) << "pipes are a WinUSB query";
}

TEST_P(RawPipesPathTest, BulkInAndOut) {
  const uint32_t path = GetParam();
  uint32_t sim = 0;
  uint32_t slot = AttachAndFind(0x8040, path, &sim);
  const uint8_t samples[6] = {1, 2, 3, 4, 5, 6};
  // Six bytes meet reads of four: the first moves 4, the second the remaining 2, and the third
  // finds nothing.
  ASSERT_EQ(0u, TRAVIX_SimBulkInPush(sim, 0x86, samples, sizeof(samples)));
  uint8_t in[4] = {};
  uint32_t read = 0;
  ASSERT_EQ(0u, KBX_GenericBulkIn(slot, 0x186, in, sizeof(in), &read)) << "only the low 8 bits name the pipe";
  EXPECT_EQ(4u, read);
  EXPECT_EQ(4, in[3]);
  ASSERT_EQ(0u, KBX_GenericBulkIn(slot, 0x86, in, sizeof(in), &read));
  EXPECT_EQ(2u, read);
  EXPECT_EQ(121u, KBX_GenericBulkIn(slot, 0x86, in, sizeof(in), &read)) << "nothing arrives: the driver's time-out";

  uint8_t out[3] = {9, 8, 7};
  uint32_t written = 0;
  ASSERT_EQ(0u, KBX_GenericBulkOut(slot, 0x02, out, sizeof(out), &written));
  EXPECT_EQ(3u, written);
  ASSERT_EQ(0u, DEB_BulkOut(slot, 0x02, out, 2));
  uint8_t captured[8] = {};
  uint32_t size = sizeof(captured);
  ASSERT_EQ(0u, TRAVIX_SimBulkOutTake(sim, 0x02, captured, &size));
  EXPECT_EQ(5u, size);
  EXPECT_EQ(std::vector<uint8_t>({9, 8, 7, 9, 8}), std::vector<uint8_t>(captured, captured + 5));
}

TEST_F(RawPipesTest, IndexChecksComeFirst) {
  uint32_t read = 0;
  uint8_t byte = 0;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, KBX_GenericBulkIn(0, 0x86, &byte, 1, &read));
  EXPECT_EQ(ERROR_INVALID_INDEX, KBX_GenericBulkOut(32, 0x02, &byte, 1, &read));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, DEB_SetInterface(0, 1));
  // Unsupported even on an empty slot, whereas DEB_SetInterface reports the empty slot first.
  EXPECT_EQ(ERROR_NOT_SUPPORTED, DEB_BulkIn(0, 0x86, &byte, 1));
  uint32_t sim = 0;
  AttachAndFind(0x8040, kWin, &sim);
  EXPECT_EQ(ERROR_NOT_SUPPORTED, DEB_SetInterface(0, 1));
  TRAVIX_SimLogClear(sim);
  EXPECT_EQ(ERROR_NOACCESS, KBX_GenericBulkIn(0, 0x86, nullptr, 4, &read));
  EXPECT_TRUE(ReadSimLog(sim).empty());
}

TEST_F(RawPipesTest, DeviceHandleIsTheCallingThreads) {
  AttachAndFind(0x8040, kCy);
  uint32_t mine = 0, again = 0, other = 0;
  ASSERT_EQ(0u, GetDeviceHandle(0, &mine));
  ASSERT_EQ(0u, GetDeviceHandle(0, &again));
  // Joined at once, so other is set before it is compared. The slot keeps the ended thread's
  // handle open, so its value stays distinct from mine.
  std::thread([&other] { EXPECT_EQ(0u, GetDeviceHandle(0, &other)); }).join();
  EXPECT_NE(0u, mine);
  EXPECT_EQ(mine, again);
  EXPECT_NE(mine, other) << "another thread opens a handle of its own on the CyUSB path";
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetDeviceHandle(0, nullptr));
}

TRAVIX_ON_BOTH_PATHS(RawPipesPathTest);

}  // namespace
}  // namespace travix::test
