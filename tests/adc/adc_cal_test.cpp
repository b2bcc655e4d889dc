// Calibration: the tables to the count, the sources, the files, and the block restored on
// every path.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "adc/adc_fixture.h"
#include "families/adc/counts_to_volts.h"

namespace travix::test {
namespace {

namespace fs = std::filesystem;

// One table: 65536 entries of two bytes. A file with both tables has 262144 bytes.
constexpr uint32_t kTableBytes = 131072;

// Gives each test its own directory for calibration files and a device with a known block. The
// tests load a calibration through the ADC_* calls, then look at the simulator's side of it: the
// table memory, the logged requests and the block, which is compared with entryBlock to show that
// it was put back.
class AdcCalTest : public AdcTest {
 protected:
  void SetUp() override {
    AdcTest::SetUp();
    // The test's name in the path keeps the tests from meeting each other's files.
    dir = fs::temp_directory_path() / ("travix_adc_cal_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                       "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override {
    fs::remove_all(dir);
    AdcTest::TearDown();
  }
  std::string PathOf(const char* name) const { return (dir / name).string(); }

  // The device's two tables: bipolar, then unipolar.
  static std::vector<uint16_t> Tables(uint32_t sim) {
    // Entry n of table t is at t * 65536 + n, with t = 0 for bipolar and 1 for unipolar.
    std::vector<uint16_t> tables(2 * 65536);
    // EXPECT, because gtest's ASSERT cannot be used in a function that returns a value; after a
    // failure the caller goes on with what the vector holds.
    EXPECT_EQ(0u, TRAVIX_SimMemory(sim, TRAVIX_SIM_AREA_ADC_CAL, 0, tables.data(), 2 * kTableBytes, 0));
    return tables;
  }
  static std::vector<uint16_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Rounds down, so an odd last byte is dropped. A file that cannot be opened gives an empty
    // vector, which then fails the comparison.
    std::vector<uint16_t> words(bytes.size() / 2);
    std::memcpy(words.data(), bytes.data(), words.size() * 2);
    return words;
  }
  // The size is given apart from the words so that a file can end inside an entry: kTableBytes - 1
  // leaves half of the last one. Bytes beyond the words would be zero.
  static void WriteFile(const std::string& path, const std::vector<uint16_t>& words, size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> data(bytes);
    std::memcpy(data.data(), words.data(), std::min(bytes, words.size() * 2));
    out.write(data.data(), std::streamsize(bytes));
  }
  // A device whose block is recognisable, so its restore shows.
  uint32_t ReadyWithBlock(uint32_t pid = kAdc64, uint32_t path = kWin) {
    uint32_t sim = Ready(pid, path);
    std::vector<uint8_t> block = DeviceBlock(sim);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(0x40 + i);
    // Byte 16 carries the calibration mode. The pattern would put 0x50 there, so it is cleared to
    // let the block start without one.
    block[16] = 0;
    SetDeviceBlock(sim, block);
    // Kept as the value to compare with after a call; a test that sets another block itself must
    // compare with that one.
    entryBlock = block;
    return sim;
  }
  // Writes the word that :NORM: reads from the device. The ASSERT ends only this helper, not the
  // test that called it.
  static void SetReferenceTarget(uint32_t sim, uint16_t word) {
    ASSERT_EQ(0u, TRAVIX_SimMemory(sim, TRAVIX_SIM_AREA_EEPROM, 0x1DF2, &word, 2, 1));
  }
  // The simulator's internal channels have the numbers of the calibration modes that measure them:
  // 1 is the unipolar ground, 2 more selects the reference and 4 more the bipolar side, so the
  // bipolar reference is 7.
  static void SetReadings(uint32_t sim, uint16_t bipolarGround, uint16_t bipolarRef, uint16_t ground, uint16_t ref) {
    ASSERT_EQ(0u, TRAVIX_SimAdcSetInternal(sim, 5, bipolarGround));
    ASSERT_EQ(0u, TRAVIX_SimAdcSetInternal(sim, 7, bipolarRef));
    ASSERT_EQ(0u, TRAVIX_SimAdcSetInternal(sim, 1, ground));
    ASSERT_EQ(0u, TRAVIX_SimAdcSetInternal(sim, 3, ref));
  }

  fs::path dir;
  std::vector<uint8_t> entryBlock;
};

// Three devices without a usable reference target must all end with the same tables, built on the
// default target 65103.
TEST_F(AdcCalTest, NormTablesToTheCount) {
  const struct {
    const char* what;
    bool bWrite;
    uint16_t word;
    bool bUnreadable;
  } targets[] = {{"word 0xFFFF", true, 0xFFFF, false}, {"word 0", true, 0, false}, {"unreadable", false, 0, true}};
  for (const auto& t : targets) {
    ResetLibrary();
    uint32_t sim = ReadyWithBlock();
    if (t.bWrite) SetReferenceTarget(sim, t.word);
    // One byte is not the whole two-byte word, so the target counts as unreadable.
    if (t.bUnreadable) TRAVIX_SimShortReply(sim, 0xC0, 0xA2, 1);
    std::string save = PathOf("norm.cal");
    ASSERT_EQ(0u, ADC_SetCalAndSave(0, ":NORM:", save.c_str())) << t.what;
    std::vector<uint16_t> tables = Tables(sim);
    // The entries lie on a line from 0 at count 66 to 65103 at count 65087, cut to the 16-bit
    // range. For 1000 that is 934 * 65103 / 65021 = 935.2, stored as 935; for 65535 it would be
    // about 65552, so the entry stays at 65535. Entries 66 and 67 pin down where the line leaves
    // zero.
    const std::pair<uint32_t, uint16_t> expected[] = {{0, 0},         {66, 0},         {67, 1},       {1000, 935},
                                                      {32768, 32743}, {65087, 65103}, {65535, 65535}};
    for (uint32_t table = 0; table < 2; ++table)
      for (auto [n, entry] : expected) EXPECT_EQ(entry, tables[table * 65536 + n]) << t.what << " table " << table << " entry " << n;
    std::vector<uint16_t> saved = ReadFile(save);
    EXPECT_EQ(tables, saved) << "the save file holds both tables as loaded";
    EXPECT_EQ(entryBlock, DeviceBlock(sim));
  }
}

// With a usable target the top point of the line moves: count 65087 now maps to 60000 instead of
// 65103. The target must be fetched with a single two-byte read.
TEST_F(AdcCalTest, NormUsesTheDevicesReferenceTarget) {
  uint32_t sim = ReadyWithBlock(kAdc16, kCy);
  SetReferenceTarget(sim, 60000);
  ASSERT_EQ(0u, ADC_SetCal(0, ":NORM:"));
  EXPECT_EQ(60000, Tables(sim)[65087]);
  auto eeprom = Requests(sim, 0xA2);
  ASSERT_EQ(1u, eeprom.size());
  EXPECT_EQ(0x1DF2, eeprom[0].Transfer.value);
  EXPECT_EQ(2, eeprom[0].Transfer.length);
}

// Reads the log in order to check how a table travels: a 0xBB request announces each block with
// its first entry and its length, and a bulk transfer carries it.
TEST_F(AdcCalTest, TableLoadTraffic) {
  uint32_t sim = ReadyWithBlock();
  ASSERT_EQ(0u, ADC_SetCal(0, ":1TO1:"));
  std::vector<uint16_t> notices, bulk;
  std::vector<uint8_t> modes;
  // The mode of the latest block write, so that each announcement can be paired with the mode in
  // force when it was sent.
  uint8_t mode = 0;
  for (const auto& entry : ReadSimLog(sim)) {
    if (entry.Transfer.kind == 1) {
      bulk.push_back(uint16_t(entry.Transfer.bytesTransferred));
    } else if (entry.Transfer.request == 0xBB) {
      notices.push_back(entry.Transfer.value);
      EXPECT_EQ(1024, entry.Transfer.index);
      modes.push_back(mode);
    } else if (entry.Transfer.request == 0xBE) {
      mode = entry.Data[16];
    }
  }
  // 65536 entries in blocks of 1024 make 64, and the first one is repeated, so 65 per table.
  // Announcement 64 is therefore the last of the first table, at 63 * 1024 = 64512, and number 65
  // opens the second.
  ASSERT_EQ(130u, notices.size()) << "65 blocks per table";
  EXPECT_EQ(130u, bulk.size());
  EXPECT_EQ(0, notices[0]);
  EXPECT_EQ(0, notices[1]) << "the first block goes twice";
  EXPECT_EQ(1024, notices[2]);
  EXPECT_EQ(64512, notices[64]);
  EXPECT_EQ(5, modes[0]) << "the first table under calibration mode 5";
  EXPECT_EQ(1, modes[65]) << "the second under mode 1";
}

// :AUTO: measures ground and reference on each side and draws the tables through these points.
TEST_F(AdcCalTest, AutoTablesToTheCount) {
  uint32_t sim = ReadyWithBlock(kAdc16, kWin);
  SetReadings(sim, 32768, 63000, 10, 64000);
  std::string save = PathOf("auto.cal");
  ASSERT_EQ(0u, ADC_SetCalAndSave(0, ":AUTO:", save.c_str()));
  std::vector<uint16_t> tables = Tables(sim);
  // The bipolar line passes through (32768, 32768) and (63000, 65319), the upper point being 32768
  // plus half of 65103. Extended down to 0 it would be negative and up to 65535 too large, so both
  // ends are cut. The unipolar line runs from (10, 0) to (64000, 65103).
  EXPECT_EQ(0, tables[0]);
  EXPECT_EQ(32768, tables[32768]);
  EXPECT_EQ(65319, tables[63000]);
  EXPECT_EQ(65535, tables[65535]);
  EXPECT_EQ(0, tables[65536 + 10]);
  EXPECT_EQ(65103, tables[65536 + 64000]);
  EXPECT_EQ(tables, ReadFile(save));
  EXPECT_EQ(entryBlock, DeviceBlock(sim));

  // Each measurement: the block it runs under, 256 samples, started by request.
  std::vector<uint8_t> measuredModes, lastBlock;
  for (const auto& entry : ReadSimLog(sim)) {
    if (entry.Transfer.kind != 0) continue;
    // Must be taken before the 0xBC check below, which looks at the block most recently written
    // ahead of each start.
    if (entry.Transfer.request == 0xBE) lastBlock = entry.Data;
    if (entry.Transfer.request != 0xBC) continue;
    EXPECT_EQ(256, entry.Transfer.index);
    measuredModes.push_back(lastBlock[16]);
    EXPECT_EQ(4, lastBlock[17]);
    EXPECT_EQ(0, lastBlock[18]);
    EXPECT_EQ(255, lastBlock[19]);
    EXPECT_EQ(lastBlock[16] & 4 ? 1 : 0, lastBlock[0]) << "channel 0 bipolar while the bipolar table is made";
  }
  // Reference before ground, bipolar before unipolar.
  EXPECT_EQ(std::vector<uint8_t>({7, 5, 3, 1}), measuredModes);
}

// Steps to both sides of the limits: bipolar ground 32512 to 33023, which is 32768 - 256 to 32768
// + 255, unipolar ground up to 255, and references from 61440. The block must be restored whether
// or not the readings are accepted.
TEST_F(AdcCalTest, AutoBounds) {
  const struct {
    const char* what;
    uint16_t bipolarGround, bipolarRef, ground, ref;
    uint32_t result;
    bool bFirstTableComputed;
  } cases[] = {
      {"all at their bounds", 32512, 61440, 255, 61440, 0, true},
      {"upper bipolar ground", 33023, 63000, 0, 64000, 0, true},
      {"bipolar ground low", 32511, 63000, 0, 64000, ERROR_INVALID_DATA, false},
      {"bipolar ground high", 33024, 63000, 0, 64000, ERROR_INVALID_DATA, false},
      {"bipolar reference low", 32768, 61439, 0, 64000, ERROR_INVALID_DATA, false},
      {"unipolar ground high", 32768, 63000, 256, 64000, ERROR_INVALID_DATA, true},
      {"unipolar reference low", 32768, 63000, 0, 61000, ERROR_INVALID_DATA, true},
  };
  for (const auto& c : cases) {
    ResetLibrary();
    uint32_t sim = ReadyWithBlock();
    SetReadings(sim, c.bipolarGround, c.bipolarRef, c.ground, c.ref);
    EXPECT_EQ(c.result, ADC_SetCal(0, ":AUTO:")) << c.what;
    EXPECT_EQ(entryBlock, DeviceBlock(sim)) << c.what;
    std::vector<uint16_t> tables = Tables(sim);
    // The unipolar readings are judged after the bipolar table is made, so a failure there leaves
    // a computed table in the first slot. With these readings entry 12345 becomes about 10778,
    // which tells it from the identity.
    if (c.result && c.bFirstTableComputed) {
      EXPECT_NE(12345, tables[12345]) << c.what << ": the first table stays loaded";
      EXPECT_EQ(12345, tables[65536 + 12345]) << c.what << ": the second slot holds the identity";
    }
  }
}

// Runs each kind of source with a save file and checks result, file size, tables and block. The
// two tables differ from each other and from the identity, so a swapped or skipped one shows.
TEST_F(AdcCalTest, SourcesAndFiles) {
  std::vector<uint16_t> first(65536), second(65536);
  for (uint32_t n = 0; n < 65536; ++n) {
    first[n] = uint16_t(65535 - n);
    second[n] = uint16_t(n / 2);
  }
  std::vector<uint16_t> both = first;
  both.insert(both.end(), second.begin(), second.end());
  // One byte less than a table, the smallest shortage that must be refused.
  WriteFile(PathOf("short.cal"), first, kTableBytes - 1);
  WriteFile(PathOf("one.cal"), first, kTableBytes);
  WriteFile(PathOf("two.cal"), both, 2 * kTableBytes);
  WriteFile(PathOf(":auto:"), first, kTableBytes);

  // Text in the form of a keyword but not known gives ERROR_MOD_NOT_FOUND, while lower case is
  // taken for a file name and gives ERROR_FILE_NOT_FOUND. savedBytes is 0 for each failure,
  // because the save file exists by then but receives nothing.
  const struct {
    const char* what;
    std::string source;
    uint32_t result;
    size_t savedBytes;
  } cases[] = {
      {"short file", PathOf("short.cal"), ERROR_HANDLE_EOF, 0},
      {"one table", PathOf("one.cal"), 0, kTableBytes},
      {"two tables", PathOf("two.cal"), 0, 2 * kTableBytes},
      {"missing file", PathOf("none.cal"), ERROR_FILE_NOT_FOUND, 0},
      {"unknown keyword", ":FAST:", ERROR_MOD_NOT_FOUND, 0},
      {"keyword case", ":none:", ERROR_FILE_NOT_FOUND, 0},
      {"keyword with more", ":NONE:x", ERROR_MOD_NOT_FOUND, 0},
      {"identity", ":NONE:", 0, 2 * kTableBytes},
  };
  for (const auto& c : cases) {
    ResetLibrary();
    uint32_t sim = ReadyWithBlock();
    // The same name for every case: the missing file follows a case that saved 262144 bytes, so
    // its size of 0 also shows that old contents are discarded.
    std::string save = PathOf("saved.cal");
    EXPECT_EQ(c.result, ADC_SetCalAndSave(0, c.source.c_str(), save.c_str())) << c.what;
    ASSERT_TRUE(fs::exists(save)) << c.what << ": the save file is created first";
    EXPECT_EQ(c.savedBytes, fs::file_size(save)) << c.what;
    EXPECT_EQ(entryBlock, DeviceBlock(sim)) << c.what;
    std::vector<uint16_t> tables = Tables(sim);
    // The identity saves two tables as well, but they are not the ones in the file, so it is told
    // apart by its colon and checked below.
    if (c.savedBytes == 2 * kTableBytes && c.source[0] != ':') {
      EXPECT_EQ(both, tables) << c.what;
    }
    if (c.source[0] == ':' && c.result == 0) {
      EXPECT_EQ(4660, tables[65536 + 4660]) << c.what;
    }
    if (c.savedBytes) {
      std::vector<uint16_t> loaded(tables.begin(), tables.begin() + c.savedBytes / 2);
      if (c.savedBytes == kTableBytes) loaded = first;  // under the present block: both slots
      EXPECT_EQ(loaded, ReadFile(save)) << c.what;
    }
  }
  // Keywords are exact: a file may carry a keyword's name in another case.
  ResetLibrary();
  uint32_t sim = ReadyWithBlock();
  // The path begins with the directory, not with a colon, so it is opened as a file; entry 7 is
  // then 65535 - 7 = 65528.
  ASSERT_EQ(0u, ADC_SetCal(0, PathOf(":auto:").c_str()));
  EXPECT_EQ(first[7], Tables(sim)[7]);
}

// A file with one table goes to the slot chosen by the mode already in the block, here the
// unipolar one. The other slot keeps the identity it started with, so its entry 100 is still 100.
TEST_F(AdcCalTest, OneTableFileLoadsUnderThePresentBlock) {
  uint32_t sim = ReadyWithBlock();
  std::vector<uint16_t> table(65536, 9);
  WriteFile(PathOf("one.cal"), table, kTableBytes);
  std::vector<uint8_t> block = entryBlock;
  block[16] = 1;  // the unipolar table's slot
  SetDeviceBlock(sim, block);
  ASSERT_EQ(0u, ADC_SetCal(0, PathOf("one.cal").c_str()));
  std::vector<uint16_t> tables = Tables(sim);
  EXPECT_EQ(100, tables[100]) << "the bipolar table is untouched";
  EXPECT_EQ(9, tables[65536 + 100]);
  // A load that set its own mode would need a further write before the restore.
  EXPECT_EQ(1u, Requests(sim, 0xBE).size()) << "only the restore writes the block";
}

// Progress is counted in whole pages of 256 entries, by what the device accepted.
TEST_F(AdcCalTest, DeviceThatAcceptsPartOfABlock) {
  uint32_t sim = ReadyWithBlock();
  ASSERT_EQ(0u, TRAVIX_SimSetOutAccept(sim, 2000));  // 1000 entries of 1024
  ASSERT_EQ(0u, ADC_SetCal(0, ":NORM:"));
  std::vector<uint16_t> values;
  for (const auto& notice : Requests(sim, 0xBB)) values.push_back(notice.Transfer.value);
  ASSERT_GE(values.size(), 4u);
  // Of 1000 accepted entries three full pages count, 3 * 256 = 768, so the next block starts there
  // and sends the last 232 again. The leading 0 appears twice because the first block is repeated.
  EXPECT_EQ(std::vector<uint16_t>({0, 0, 768, 1536}), std::vector<uint16_t>(values.begin(), values.begin() + 4));
  EXPECT_EQ(32743, Tables(sim)[32768]) << "the pages overlap, the table arrives whole";

  // Less than a page per block: the position never moves; the load gives up and says so.
  ResetLibrary();
  sim = ReadyWithBlock();
  std::string save = PathOf("stalled.cal");
  // 400 bytes are 200 entries, less than one page, so each attempt would start again at the same
  // entry.
  ASSERT_EQ(0u, TRAVIX_SimSetOutAccept(sim, 400));
  EXPECT_EQ(ERROR_HANDLE_EOF, ADC_SetCalAndSave(0, ":1TO1:", save.c_str()))
      << "a failed load is reported, not hidden by what follows";
  EXPECT_LT(Requests(sim, 0xBB).size(), 20u) << "the repeats are bounded";
  EXPECT_EQ(0u, fs::file_size(save)) << "nothing saved of a table that did not load";
  EXPECT_EQ(entryBlock, DeviceBlock(sim));
}

// Follows the order of the early checks: the device is asked whether it has tables, then the save
// file is created, and only then is the block read. A failure at one step must leave the later
// ones undone.
TEST_F(AdcCalTest, QueryAndEarlyFailures) {
  uint32_t sim = Ready(kAdc16);
  EXPECT_EQ(0u, ADC_QueryCal(0));
  auto query = Requests(sim, 0xBA);
  ASSERT_EQ(1u, query.size());
  EXPECT_EQ(1, query[0].Transfer.length);
  // An empty reply to the one-byte query means that the device has no calibration tables.
  TRAVIX_SimShortReply(sim, 0xC0, 0xBA, 0);
  EXPECT_EQ(ERROR_NOT_SUPPORTED, ADC_QueryCal(0));
  TRAVIX_SimLogClear(sim);
  std::string save = PathOf("never.cal");
  EXPECT_EQ(ERROR_NOT_SUPPORTED, ADC_SetCalAndSave(0, ":NONE:", save.c_str()));
  EXPECT_FALSE(fs::exists(save)) << "no save file when the device has no tables";
  // The query alone: nothing else is sent once it has failed.
  EXPECT_EQ(1u, ReadSimLog(sim).size());
  TRAVIX_SimShortReply(sim, 0xC0, 0xBA, 0xFFFFFFFF);

  TRAVIX_SimLogClear(sim);
  EXPECT_NE(0u, ADC_SetCalAndSave(0, ":NONE:", PathOf("no/such/dir/x.cal").c_str()));
  EXPECT_TRUE(Requests(sim, 0xD2).empty()) << "an uncreatable save file ends the call before the block is read";
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ADC_SetCal(0, nullptr));

  ResetLibrary();
  sim = Ready(kNoAdc);
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, ADC_QueryCal(0));
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, ADC_SetCal(0, ":NONE:"));
  double volts = 0;
  EXPECT_EQ(ERROR_BAD_TOKEN_TYPE, ADC_GetCalRefV(0, 0, &volts));
  // A device without an ADC is refused before any request goes out.
  EXPECT_TRUE(ReadSimLog(sim).empty());
}

// The mode is worked out from channel 0's range code in byte 0 and the selector: 1, plus 4 when
// the code is bipolar, plus 2 for the reference. Code 1 with selector 1 gives 7, code 2 with
// selector 1 gives 3.
TEST_F(AdcCalTest, ReferenceInVolts) {
  uint32_t sim = ReadyWithBlock(kAdc64, kCy);
  const struct {
    uint8_t code;
    uint32_t selector;
    uint8_t mode;
  } cases[] = {{1, 0, 5}, {1, 1, 7}, {0, 0, 1}, {2, 1, 3}};
  for (const auto& c : cases) {
    std::vector<uint8_t> block = entryBlock;
    block[0] = c.code;
    SetDeviceBlock(sim, block);
    // A different reading for each mode, 40007 for mode 7, so a measurement of the wrong internal
    // channel gives the wrong voltage.
    ASSERT_EQ(0u, TRAVIX_SimAdcSetInternal(sim, c.mode, uint16_t(40000 + c.mode)));
    // Leaves only this case's requests in the log, so that writes[0] below is the block set for
    // the measurement.
    TRAVIX_SimLogClear(sim);
    double volts = 0;
    ASSERT_EQ(0u, ADC_GetCalRefV(0, c.selector, &volts)) << int(c.mode);
    EXPECT_EQ(adc::CountsToVolts(40000 + c.mode, c.code), volts) << int(c.mode);
    EXPECT_EQ(block, DeviceBlock(sim)) << "the block is written back";
    auto writes = Requests(sim, 0xBE);
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(c.mode, writes[0].Data[16]);
    EXPECT_EQ(255, writes[0].Data[19]);
    EXPECT_EQ(0, writes[0].Data[20]);
  }
  // A value no call here would produce, to show that a failed call leaves the output alone.
  double volts = 42;
  TRAVIX_SimLogClear(sim);
  EXPECT_EQ(ERROR_INVALID_INDEX, ADC_GetCalRefV(0, 2, &volts));
  EXPECT_EQ(42, volts);
  auto writes = Requests(sim, 0xBE);
  // The selector is refused without a measuring block being written, yet the restore still takes
  // place.
  ASSERT_EQ(1u, writes.size()) << "only the entry block is written back";
}

}  // namespace
}  // namespace travix::test
