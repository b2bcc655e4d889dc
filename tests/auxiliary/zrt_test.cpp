// The ZRT functions: synchronisation clock codes, debounce, range limits, the combined write
// and the repeated port reads.
#include <cmath>
#include <limits>
#include <vector>

#include "core/device_table.h"
#include "support/sim_fixture.h"

namespace travix::test {
namespace {

// Runs the digital, DAC and combined calls on simulated devices and checks both the result code
// and the exact control requests the device received. A test attaches a product, calls the library
// with index 0, then compares the simulator's log with the bytes worked out by hand. The
// ZrtPathTest cases run once for each driver path, the others on the CyUSB path. The log keeps
// growing during a test, so it has to be cleared before a later count. A second product needs
// ResetLibrary first, so that it takes slot 0 again.
constexpr uint32_t kClockPid = 0x8001;     // 4 ports, synchronisation clock and debounce
constexpr uint32_t kDebouncePid = 0x8005;  // 3 ports, debounce, no clock
constexpr uint32_t kDacDioPid = 0x8140;    // 2 ports and 2 immediate DACs
// One step of the three timing values: a code n stands for n / 3, so the expected values that come
// back are multiples of this.
constexpr double kThird = 0.3333333333333333;

class ZrtTest : public TSimTest {
 protected:
  // Returns the simulator's handle, which the TRAVIX_Sim calls and ReadSimLog take. The library
  // calls take a slot index instead, so the two must not be mixed up.
  uint32_t Ready(uint32_t pid, uint32_t path) { return AttachReady(pid, path); }
};

using ZrtPathTest = TOnEachPath<ZrtTest>;

// The rate code is 3000 / rate and each timing code is 3 * t, rounded and held to one byte. In the
// first case the rate gives 3 and t1 = 1.0 gives 3, so value is 0x0303; t2 = 0.5 gives 1.5,
// rounded to 2, and t3 = 100 gives 300, cut to 255, so index is 0xFF02. The arguments then return
// what the codes really stand for: 1000, 1, 2/3 and 85.
TEST_P(ZrtPathTest, SyncCodesAndValuesWrittenBack) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double rate, t1, t2, t3;
    uint16_t value, index;
    double backRate, back1, back2, back3;
  } cases[] = {
      {1000, 1.0, 0.5, 100, 0x0303, 0xFF02, 1000, 1.0, 2 * kThird, 255 * kThird},
      {11.7, 1, 1, 1, 0, 0, 0, 0, 0, 0},  // too slow: everything off
      {5000, 0, 0, 0, 0x0001, 0, 3000, 0, 0, 0},
      {12, 0, 0, 0, 250, 0, 12, 0, 0, 0},
      {11.75, 0, 0, 0, 255, 0, 3000.0 / 255, 0, 0, 0},  // 255.3 is at most 255
      {3000.0 / 255.5, 0, 0, 0, 255, 0, 3000.0 / 255, 0, 0, 0},
      // Negative timing values give code 0 instead of spilling into the next byte.
      {1000, -1.0, -0.2, -100, 0x0003, 0x0000, 1000, 0, 0, 0},
      {1000, 2.0, -5.0, 85.0, 0x0603, 0xFF00, 1000, 6 * kThird, 0, 255 * kThird},
      {-50, 1, 1, 1, 0, 0, 0, 0, 0, 0},
      {nan, 1, 1, 1, 0, 0, 0, 0, 0, 0},
      {1000, nan, 1e300, 0.1666, 0x0003, 0x00FF, 1000, 0, 255 * kThird, 0},
  };
  const uint32_t path = GetParam();
  uint32_t sim = Ready(kClockPid, path);
  for (const auto& c : cases) {
    // The call overwrites its arguments, so it gets copies and the case keeps the original inputs
    // for the messages.
    double rate = c.rate, t1 = c.t1, t2 = c.t2, t3 = c.t3;
    TRAVIX_SimLogClear(sim);
    ASSERT_EQ(0u, DIO_ZRT_DoSync(0, &rate, &t1, &t2, &t3)) << c.rate;
    EXPECT_DOUBLE_EQ(c.backRate, rate) << c.rate;
    EXPECT_DOUBLE_EQ(c.back1, t1) << c.rate << " " << c.t1;
    EXPECT_DOUBLE_EQ(c.back2, t2) << c.rate << " " << c.t2;
    EXPECT_DOUBLE_EQ(c.back3, t3) << c.rate << " " << c.t3;
    auto log = ReadSimLog(sim);
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(0x40, log[0].Transfer.requestType);
    EXPECT_EQ(0xC4, log[0].Transfer.request);
    // The low byte of value is the rate code and the high byte that of t1; in index below, t2 is
    // low and t3 high.
    EXPECT_EQ(c.value, log[0].Transfer.value) << c.rate << " " << c.t1;
    EXPECT_EQ(c.index, log[0].Transfer.index) << c.rate << " " << c.t2 << " " << c.t3;
    EXPECT_EQ(0, log[0].Transfer.length);
  }
}

// The refusal has to come before anything is written back or sent: rate keeps its 1000 and the log
// stays empty.
TEST_F(ZrtTest, SyncNeedsTheClock) {
  uint32_t sim = Ready(kDebouncePid, kCy);
  double rate = 1000, t = 1;
  EXPECT_EQ(uint32_t(ERROR_BAD_TOKEN_TYPE), DIO_ZRT_DoSync(0, &rate, &t, &t, &t));
  EXPECT_EQ(1000, rate);
  EXPECT_TRUE(ReadSimLog(sim).empty());
}

TEST_P(ZrtPathTest, DebounceSetAndReadBack) {
  const uint32_t path = GetParam();
  uint32_t sim = Ready(kDebouncePid, path);
  ASSERT_EQ(0u, DIO_ZRT_DebounceSet(0, 0x12345));
  uint8_t state[8];
  // The reply takes six bytes for three ports, so the last two keep 0xEE and show a write past the
  // end.
  std::fill(std::begin(state), std::end(state), 0xEE);
  ASSERT_EQ(0u, DIO_ZRT_DebounceReadAll(0, state));
  auto log = ReadSimLog(sim);
  ASSERT_EQ(2u, log.size());
  EXPECT_EQ(0x40, log[0].Transfer.requestType);
  EXPECT_EQ(0x18, log[0].Transfer.request);
  EXPECT_EQ(0x2345, log[0].Transfer.value) << "the low 16 bits";
  EXPECT_EQ(0x0100, log[0].Transfer.index);
  EXPECT_EQ(0xC0, log[1].Transfer.requestType);
  EXPECT_EQ(0x0101, log[1].Transfer.index);
  EXPECT_EQ(6, log[1].Transfer.length) << "two bytes per port";
  // One set call reaches all three ports: 0x2345 comes back for each, low byte first.
  const uint8_t expected[8] = {0x45, 0x23, 0x45, 0x23, 0x45, 0x23, 0xEE, 0xEE};
  EXPECT_EQ(std::vector<uint8_t>(expected, expected + 8), std::vector<uint8_t>(state, state + 8));
}

TEST_F(ZrtTest, DebounceNeedsTheFeature) {
  uint32_t sim = Ready(0x8002, kCy);  // ports but no debounce
  uint8_t state[12];
  EXPECT_EQ(uint32_t(ERROR_BAD_TOKEN_TYPE), DIO_ZRT_DebounceSet(0, 1));
  EXPECT_EQ(uint32_t(ERROR_BAD_TOKEN_TYPE), DIO_ZRT_DebounceReadAll(0, state));
  EXPECT_TRUE(ReadSimLog(sim).empty());
}

TEST_P(ZrtPathTest, RangeLimitsRecordAt0x1D00) {
  const uint32_t path = GetParam();
  uint32_t sim = Ready(kDacDioPid, path);
  uint8_t limits[32];
  for (int i = 0; i < 32; ++i) limits[i] = uint8_t(0xA0 + i);
  ASSERT_EQ(0u, DAC_ZRT_SetRangeLimits(0, limits));
  // A flag byte, 32 limits and one spare byte that must stay 0.
  uint8_t record[34] = {};
  ASSERT_EQ(0u, TRAVIX_SimMemory(sim, TRAVIX_SIM_AREA_EEPROM, 0x1D00, record, 34, 0));
  EXPECT_EQ(1, record[0]);
  EXPECT_EQ(std::vector<uint8_t>(limits, limits + 32), std::vector<uint8_t>(record + 1, record + 33));
  EXPECT_EQ(0, record[33]) << "nothing past the record";

  ASSERT_EQ(0u, DAC_ZRT_ClearRangeLimits(0));
  // The log was not cleared since the set call, so entry 0 is the set and entry 1 the clear; the
  // direct memory reads leave no entry.
  auto log = ReadSimLog(sim);
  ASSERT_EQ(2u, log.size());
  for (const auto& entry : log) {
    EXPECT_EQ(0xA2, entry.Transfer.request);
    EXPECT_EQ(0x1D00, entry.Transfer.value);
    EXPECT_EQ(0, entry.Transfer.index);
  }
  EXPECT_EQ(33u, log[0].Data.size()) << "one request, not pieces of 32";
  // Clearing writes the flag byte alone, which is why the limits behind it survive.
  EXPECT_EQ(std::vector<uint8_t>{0}, log[1].Data);
  ASSERT_EQ(0u, TRAVIX_SimMemory(sim, TRAVIX_SIM_AREA_EEPROM, 0x1D00, record, 2, 0));
  EXPECT_EQ(0, record[0]);
  EXPECT_EQ(0xA0, record[1]) << "clearing keeps the limits";
  TRAVIX_SimLogClear(1);
  EXPECT_EQ(uint32_t(ERROR_NOACCESS), DAC_ZRT_SetRangeLimits(0, nullptr));
  EXPECT_EQ(uint32_t(ERROR_FILE_NOT_FOUND), DAC_ZRT_ClearRangeLimits(6));
}

TEST_P(ZrtPathTest, CombinedWriteOfPortsAndDacs) {
  const uint32_t path = GetParam();
  uint32_t sim = Ready(kDacDioPid, path);
  uint16_t dacs[2] = {0x1234, 0xABCD};
  uint8_t ports[2] = {0x5A, 0xC3};
  ASSERT_EQ(0u, DACDIO_WriteAll(0, dacs, ports));
  auto log = ReadSimLog(sim);
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(0x8C, log[0].Transfer.request);
  EXPECT_EQ(0, log[0].Transfer.value);
  EXPECT_EQ(0, log[0].Transfer.index);
  // Each part follows its length in bytes: 2 for the two ports, then 4 for two DACs of two bytes
  // each, low byte first, so 0x1234 goes out as 34 12.
  const std::vector<uint8_t> block = {0x02, 0x5A, 0xC3, 0x04, 0x34, 0x12, 0xCD, 0xAB};
  EXPECT_EQ(block, log[0].Data);
  EXPECT_EQ(std::vector<uint8_t>(2, 0), Slot(0).LastDIOData) << "the output image is not changed";
}

TEST_F(ZrtTest, CombinedWriteNeedsPortsAndAnImmediateDac) {
  const struct {
    uint32_t pid, result;
  } cases[] = {
      {0x8068, ERROR_BAD_TOKEN_TYPE},  // its DAC goes through the digital stream
      {0x8002, ERROR_BAD_TOKEN_TYPE},  // no immediate DAC
      {0x4003, ERROR_BAD_TOKEN_TYPE},  // no digital ports
  };
  for (const auto& c : cases) {
    // Index 0 is fixed in the call below, so the former product must leave slot 0 first.
    ResetLibrary();
    uint32_t sim = Ready(c.pid, kCy);
    uint16_t dacs[8] = {};
    uint8_t ports[8] = {};
    EXPECT_EQ(c.result, DACDIO_WriteAll(0, dacs, ports)) << std::hex << c.pid;
    EXPECT_TRUE(ReadSimLog(sim).empty());
  }
}

TEST_F(ZrtTest, ReadAllStringReadsWholeSnapshotsOnly) {
  uint32_t sim = Ready(kDebouncePid, kCy);
  uint8_t data[16];
  uint8_t lines[3] = {0x11, 0x22, 0x33};
  ASSERT_EQ(0u, TRAVIX_SimMemory(sim, TRAVIX_SIM_AREA_DIO_IN, 0, lines, 3, 1));
  std::fill(std::begin(data), std::end(data), 0xEE);
  // Despite its name this counts bytes: the room in the buffer on the way in, the bytes filled on
  // the way out. With three ports, 10 bytes hold 10 / 3 = 3 snapshots, so 9 comes back and the
  // tenth byte keeps its 0xEE.
  uint32_t snapshots = 10;
  ASSERT_EQ(0u, DIO_ZRT_ReadAllString(0, data, &snapshots));
  EXPECT_EQ(9u, snapshots) << "three whole snapshots of three ports";
  EXPECT_EQ((std::vector<uint8_t>{0x11, 0x22, 0x33, 0x11, 0x22, 0x33, 0x11, 0x22, 0x33, 0xEE}),
            std::vector<uint8_t>(data, data + 10));
  auto reads = ReadSimLog(sim);
  // Each snapshot is a request of its own.
  ASSERT_EQ(3u, reads.size());
  for (const auto& entry : reads) {
    EXPECT_EQ(0x11, entry.Transfer.request);
    EXPECT_EQ(3, entry.Transfer.length);
  }
  TRAVIX_SimLogClear(sim);
  uint32_t count = 2;
  ASSERT_EQ(0u, DIO_ZRT_ReadAllString(0, data, &count));
  EXPECT_EQ(0u, count) << "room for no snapshot";
  EXPECT_TRUE(ReadSimLog(sim).empty());

  count = 10;
  // The next request fails with code 121, which the call must hand on unchanged while it reports
  // no bytes.
  ASSERT_EQ(0u, TRAVIX_SimFailNext(sim, 1, 121));
  EXPECT_EQ(121u, DIO_ZRT_ReadAllString(0, data, &count));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(1u, ReadSimLog(sim).size()) << "a failed read ends the reads";

  // Set to 10 again before each failing call, so that the 0 afterwards is known to be written by
  // the call.
  count = 10;
  EXPECT_EQ(uint32_t(ERROR_FILE_NOT_FOUND), DIO_ZRT_ReadAllString(7, data, &count));
  EXPECT_EQ(0u, count);
  ResetLibrary();
  Ready(0x4003, kCy);
  count = 10;
  EXPECT_EQ(uint32_t(ERROR_BAD_TOKEN_TYPE), DIO_ZRT_ReadAllString(0, data, &count));
  EXPECT_EQ(0u, count);
}

TRAVIX_ON_BOTH_PATHS(ZrtPathTest);

}  // namespace
}  // namespace travix::test
