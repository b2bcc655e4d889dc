// The power-on defaults: the four sub-commands of request 0x3C, their guard and their lengths.
#include <numeric>
#include <vector>

#include "protocol/defaults_commands.h"
#include "support/sim_fixture.h"

namespace travix::test {
namespace {

// Drives the four sub-commands of request 0x3C against simulated devices and checks both the
// transfers that go out and the table they leave behind. Most tests attach one device in slot 0,
// let the firmware check run, empty the transfer log and then call the library, so that a log
// entry belongs to the call under test. The simulated device keeps its table for the length of a
// test, which is why a set can be followed by a get, a refused change or a restore. The sim handle
// serves the log and the injected failures, while slot 0 addresses the library.
constexpr uint32_t kPid = 0x8001;

class DefaultsTest : public TSimTest {
 protected:
  // A device whose firmware check has passed and whose log is empty.
  uint32_t Ready(uint32_t path) {
    uint32_t sim = 0;
    EXPECT_EQ(0u, AttachAndFind(kPid, path, &sim));
    uint32_t size = 0;
    // A read of zero bytes into no buffer is enough to run the firmware check. The log is cleared
    // after it, otherwise the tests that expect exactly one transfer would also count those of the
    // check.
    EXPECT_EQ(0u, TRAVIX_GetDefaultsTable(0, nullptr, &size));
    TRAVIX_SimLogClear(sim);
    return sim;
  }
  static std::vector<uint8_t> Counting(size_t size) {
    std::vector<uint8_t> bytes(size);
    // Counting starts at 1, so a short table never matches a zero-filled buffer. Past 255 the byte
    // wraps: element 254 is 255, element 255 is 0 and element 256 is 1 again.
    std::iota(bytes.begin(), bytes.end(), uint8_t(1));
    return bytes;
  }
};

using DefaultsPathTest = TOnEachPath<DefaultsTest>;

TEST_P(DefaultsPathTest, SubCommandsCarryTheGuardWhereTheyChangeTheTable) {
  std::vector<uint8_t> table = Counting(3);
  uint8_t back[8] = {};
  struct TCase {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; the table and the
    // read buffer reach them as arguments.
    uint32_t (*call)(std::vector<uint8_t>& table, uint8_t* back);
    uint8_t requestType;
    uint16_t value, index, length;
  };
  // The order matters: set comes after restore, which would empty the table, and before get, whose
  // bytes are compared at the end of the test.
  const TCase cases[] = {
      {"save", [](std::vector<uint8_t>&, uint8_t*) { return TRAVIX_SaveStateAsDefaults(0); }, 0x40, EXT_WRITE_GUARD, 0x10, 0},
      {"restore", [](std::vector<uint8_t>&, uint8_t*) { return TRAVIX_RestoreFactoryDefaults(0); }, 0x40, EXT_WRITE_GUARD, 0x11, 0},
      {"set", [](std::vector<uint8_t>& t, uint8_t*) { uint32_t n = 3; return TRAVIX_SetDefaultsTable(0, t.data(), &n); },
       0x40, EXT_WRITE_GUARD, 0x22, 3},
      {"get", [](std::vector<uint8_t>&, uint8_t* b) { uint32_t n = 8; return TRAVIX_GetDefaultsTable(0, b, &n); },
       0xC0, 0, 0x20, 8},
  };
  const uint32_t path = GetParam();
  uint32_t sim = Ready(path);
  for (const TCase& c : cases) {
    TRAVIX_SimLogClear(sim);
    ASSERT_EQ(0u, c.call(table, back)) << c.name;
    auto log = ReadSimLog(sim);
    ASSERT_EQ(1u, log.size()) << c.name;
    EXPECT_EQ(c.requestType, log[0].Transfer.requestType) << c.name;
    EXPECT_EQ(0x3C, log[0].Transfer.request) << c.name;
    EXPECT_EQ(c.value, log[0].Transfer.value) << c.name;
    EXPECT_EQ(c.index, log[0].Transfer.index) << c.name;
    // Get asks for all 8 bytes of its buffer although only 3 are stored, so the requested length
    // follows the caller's count and not the table.
    EXPECT_EQ(c.length, log[0].Transfer.length) << c.name;
  }
  EXPECT_EQ(table, std::vector<uint8_t>(back, back + 3)) << "the table set is read back";
}

TEST_F(DefaultsTest, TableLengthsUpTo1024) {
  uint32_t sim = Ready(kCy);
  // The array has one byte more than the longest table, so the call with a count of 1025 still
  // points at memory of that size.
  std::vector<uint8_t> table = Counting(1025);
  uint32_t count = 1024;
  ASSERT_EQ(0u, TRAVIX_SetDefaultsTable(0, table.data(), &count));
  EXPECT_EQ(1024u, count) << "the count is not changed";
  auto log = ReadSimLog(sim);
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(std::vector<uint8_t>(table.begin(), table.begin() + 1024), log[0].Data);

  TRAVIX_SimLogClear(sim);
  count = 1025;
  // Both directions refuse 1025 before anything is sent, which the empty log confirms.
  EXPECT_EQ(uint32_t(ERROR_BAD_LENGTH), TRAVIX_SetDefaultsTable(0, table.data(), &count));
  EXPECT_EQ(uint32_t(ERROR_BAD_LENGTH), TRAVIX_GetDefaultsTable(0, table.data(), &count));
  EXPECT_TRUE(ReadSimLog(sim).empty());

  count = 0;
  // A null pointer is accepted here because the count is 0; the request goes out with length 0.
  ASSERT_EQ(0u, TRAVIX_SetDefaultsTable(0, nullptr, &count));
  log = ReadSimLog(sim);
  ASSERT_EQ(1u, log.size()) << "an empty table is still sent";
  EXPECT_EQ(0, log[0].Transfer.length);
  EXPECT_EQ(0x22, log[0].Transfer.index);
}

TEST_P(DefaultsPathTest, ReadTakesWhatTheDeviceHasAndKeepsTheRest) {
  const uint32_t path = GetParam();
  uint32_t sim = Ready(path);
  std::vector<uint8_t> stored = Counting(40);
  uint32_t count = 40;
  ASSERT_EQ(0u, TRAVIX_SetDefaultsTable(0, stored.data(), &count));

  // The 0xEE filling shows how far the read writes: 40 bytes are replaced and the other 60 must
  // keep their value.
  std::vector<uint8_t> back(100, 0xEE);
  count = 100;
  ASSERT_EQ(0u, TRAVIX_GetDefaultsTable(0, back.data(), &count));
  EXPECT_EQ(40u, count);
  EXPECT_EQ(stored, std::vector<uint8_t>(back.begin(), back.begin() + 40));
  EXPECT_EQ(std::vector<uint8_t>(60, 0xEE), std::vector<uint8_t>(back.begin() + 40, back.end()));

  // A failed read changes neither the array nor the count.
  std::vector<uint8_t> untouched(100, 0x33);
  count = 100;
  // Ready has already been through the firmware check, so the single injected failure hits the
  // table read itself, and its code 121 comes back unchanged.
  ASSERT_EQ(0u, TRAVIX_SimFailNext(sim, 1, 121));
  EXPECT_EQ(121u, TRAVIX_GetDefaultsTable(0, untouched.data(), &count));
  EXPECT_EQ(100u, count);
  EXPECT_EQ(std::vector<uint8_t>(100, 0x33), untouched);

  // Restoring the factory defaults empties the simulated table.
  ASSERT_EQ(0u, TRAVIX_RestoreFactoryDefaults(0));
  count = 100;
  ASSERT_EQ(0u, TRAVIX_GetDefaultsTable(0, back.data(), &count));
  EXPECT_EQ(0u, count);
}

TEST_F(DefaultsTest, FirmwareRefusesChangesWithoutTheGuard) {
  Ready(kCy);
  std::vector<uint8_t> stored = Counting(5);
  uint32_t count = 5;
  ASSERT_EQ(0u, TRAVIX_SetDefaultsTable(0, stored.data(), &count));
  uint8_t other[2] = {9, 9};
  // The raw vendor write is used because the library's own calls put the right guard in. Flipping
  // the lowest bit makes a value that differs from it by one bit. Only 0x22 carries data, here two
  // bytes.
  for (uint16_t subCommand : {0x10, 0x11, 0x22})
    EXPECT_EQ(uint32_t(ERROR_GEN_FAILURE), GenericVendorWrite(0, 0x3C, uint16_t(EXT_WRITE_GUARD ^ 1), subCommand,
                                                              subCommand == 0x22 ? 2 : 0, other))
        << subCommand;
  // The buffer starts as zeros, so a table emptied by 0x11 or replaced by 0x22 would not compare
  // equal to 1 to 5.
  std::vector<uint8_t> back(5);
  count = 5;
  ASSERT_EQ(0u, TRAVIX_GetDefaultsTable(0, back.data(), &count));
  EXPECT_EQ(stored, back) << "the table is unchanged";
}

TEST_F(DefaultsTest, FirmwareCheckComesFirst) {
  uint32_t sim = 0;
  // Ready is not used here: it would pass the firmware check before the older version is in place.
  ASSERT_EQ(0u, AttachAndFind(kPid, kCy, &sim));
  const uint8_t oldFirmware[3] = {0x02, 0x00, 0x00};
  ASSERT_EQ(0u, TRAVIX_SimMemory(sim, TRAVIX_SIM_AREA_FW_VERSION, 0, const_cast<uint8_t*>(oldFirmware), 3, 1));
  uint8_t table[4] = {};
  uint32_t count = 2000;  // too long as well: the firmware is checked before the length
  EXPECT_EQ(uint32_t(ERROR_NOT_SUPPORTED), TRAVIX_SaveStateAsDefaults(0));
  EXPECT_EQ(uint32_t(ERROR_NOT_SUPPORTED), TRAVIX_RestoreFactoryDefaults(0));
  EXPECT_EQ(uint32_t(ERROR_NOT_SUPPORTED), TRAVIX_SetDefaultsTable(0, table, &count));
  EXPECT_EQ(uint32_t(ERROR_NOT_SUPPORTED), TRAVIX_GetDefaultsTable(0, table, &count));
  // Other requests may be in the log, since the version has to be read from the device, so only
  // 0x3C is ruled out.
  for (const auto& entry : ReadSimLog(sim)) EXPECT_NE(0x3C, entry.Transfer.request) << "no extended request is sent";
  EXPECT_EQ(uint32_t(ERROR_FILE_NOT_FOUND), TRAVIX_SaveStateAsDefaults(4));
}

// The TEST_P bodies run only when their suite is instantiated, once for each path.
TRAVIX_ON_BOTH_PATHS(DefaultsPathTest);

}  // namespace
}  // namespace travix::test
