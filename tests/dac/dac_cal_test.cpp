// Channel calibration tables: loading a text file into flash, the erase keywords, the refusals
// that leave flash untouched.
#include <filesystem>
#include <fstream>

#include "dac_fixture.h"

namespace travix::test {
namespace {

// 65536 values of two bytes each. Channel c starts at c * 0x20000 and fills sectors 2c and 2c + 1,
// so channel 5 owns sectors 10 and 11.
constexpr uint32_t kTableBytes = 0x20000;

// Gives each test its own directory for table files, plus direct access to the simulated flash, so
// a result can be checked without going through the library.
class DacCalTest : public TDacTest {
 protected:
  void SetUp() override {
    TDacTest::SetUp();
    // The seed and this object's address form the name, so two fixtures alive in one process
    // cannot share a directory.
    dir = std::filesystem::temp_directory_path() /
          ("travix_dac_cal_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    TDacTest::TearDown();
  }
  std::string File(const std::string& name, const std::string& text) {
    std::string path = (dir / name).string();
    // Binary mode keeps the line ends exactly as given, which the line-end tests depend on. The
    // temporary stream closes at the end of the statement, so the file is complete before its path
    // is handed out.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Value k of the test table: a pattern that uses all 16 bits.
  static uint16_t Word(uint32_t k) { return uint16_t(k * 40503u + 7); }
  static std::string Table(const std::string& lineEnd) {
    std::string text;
    for (uint32_t k = 0; k < 65536; ++k) text += std::to_string(Word(k)) + lineEnd;
    return text;
  }
  static std::vector<uint8_t> Flash(uint32_t sim, uint32_t channel) {
    std::vector<uint8_t> bytes(kTableBytes);
    // The last argument picks the direction: 0 reads flash into the buffer, 1 in FillFlash writes
    // it. EXPECT is used because ASSERT cannot return from a function that has a result.
    EXPECT_EQ(0u, TRAVIX_SimMemory(sim, TRAVIX_SIM_AREA_FLASH, channel * kTableBytes, bytes.data(), kTableBytes, 0));
    return bytes;
  }
  static void FillFlash(uint32_t sim, uint32_t channel, uint8_t value) {
    std::vector<uint8_t> bytes(kTableBytes, value);
    ASSERT_EQ(0u, TRAVIX_SimMemory(sim, TRAVIX_SIM_AREA_FLASH, channel * kTableBytes, bytes.data(), kTableBytes, 1));
  }

  std::filesystem::path dir;
};

using DacCalPathTest = TOnEachPath<DacCalTest>;

TEST_P(DacCalPathTest, FileLoadsTheChannelsTableIntoItsTwoSectors) {
  const uint32_t path = GetParam();
  uint32_t sim = Ready(0x8060, path);
  FillFlash(sim, 5, 0x00);  // the load erases what was there
  ASSERT_EQ(0u, DACSetChannelCal(0, 5, File("crlf.txt", Table("\r\n")).c_str()));
  auto requests = Requests(sim);
  ASSERT_EQ(2u + 32u, requests.size()) << "two erases, then the table in 4096-byte pieces";
  EXPECT_EQ(Out(0xFC, 0, 10), requests[0]);
  EXPECT_EQ(Out(0xFC, 0, 11), requests[1]);
  for (const TRequest& r : requests) EXPECT_NE(0xF0, r.Request) << "no 0xF0 after a file load";
  std::vector<uint8_t> flash = Flash(sim, 5);
  // Words are stored low byte first. A 4096-byte piece holds 2048 words and 4099 is two pieces
  // plus 3, so each sample falls at a different offset within its piece.
  for (uint32_t k = 0; k < 65536; k += 4099) {
    EXPECT_EQ(Word(k), flash[2 * k] | flash[2 * k + 1] << 8) << k;
  }
  // The written value is the index into the table: 1234 has to come out as Word(1234), which is
  // 42277.
  ASSERT_EQ(0u, DACDirect(0, 5, 1234));
  EXPECT_EQ(Word(1234), Outputs(sim, 16)[5]) << "the device now calibrates channel 5";
}

TEST_F(DacCalTest, LineEndsDoNotChangeTheTable) {
  uint32_t sim = Ready(0x8060, kWin);
  ASSERT_EQ(0u, DACSetChannelCal(0, 0, File("crlf.txt", Table("\r\n")).c_str()));
  std::vector<uint8_t> expected = Flash(sim, 0);
  std::string noLastEnd = Table("\n");
  noLastEnd.pop_back();
  for (const std::string& text : {Table("\n"), Table("\r"), noLastEnd}) {
    // Overwrites the previous round's table, so a load that wrote nothing could not pass on old
    // contents.
    FillFlash(sim, 1, 0x5A);
    ASSERT_EQ(0u, DACSetChannelCal(0, 1, File("other.txt", text).c_str()));
    EXPECT_TRUE(expected == Flash(sim, 1));
  }
}

TEST_F(DacCalTest, RefusedFilesLeaveFlashUntouched) {
  uint32_t sim = Ready(0x8060, kCy);
  std::string all = Table("\n");
  // The search starts before the final line end and finds the one that closes the 65535th value.
  // Cutting just behind it drops exactly one line.
  std::string short1 = all.substr(0, all.rfind('\n', all.size() - 2) + 1);
  // The two invalid texts still carry a full table after the bad line, so too few values cannot be
  // the reason they are refused.
  const struct {
    const char* name;
    std::string text;
    uint32_t result;
  } cases[] = {
      {"65535 values", short1, ERROR_HANDLE_EOF},
      {"empty file", "", ERROR_HANDLE_EOF},
      {"two numbers on a line", "1 2\n" + Table("\n"), ERROR_INVALID_DATA},
      {"a line of blanks", "7\n \t \n" + Table("\n"), ERROR_INVALID_DATA},
  };
  FillFlash(sim, 2, 0x11);
  for (const auto& c : cases) {
    TRAVIX_SimLogClear(sim);
    EXPECT_EQ(c.result, DACSetChannelCal(0, 2, File("bad.txt", c.text).c_str())) << c.name;
    // No request at all means the whole text is parsed before the first erase. Erasing earlier
    // would cost the channel its old table whenever a file turns out bad.
    EXPECT_TRUE(Requests(sim).empty()) << c.name;
  }
  EXPECT_EQ(std::vector<uint8_t>(kTableBytes, 0x11), Flash(sim, 2));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, DACSetChannelCal(0, 2, (dir / "missing.txt").string().c_str()));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, DACSetChannelCal(0, 2, nullptr));
}

TEST_F(DacCalTest, KeywordsEraseAndTellTheDevice) {
  uint32_t sim = Ready(0x8060, kWin);
  for (const char* keyword : {":1TO1:", ":NONE:"}) {
    FillFlash(sim, 3, 0x00);
    TRAVIX_SimLogClear(sim);
    ASSERT_EQ(0u, DACSetChannelCal(0, 3, keyword)) << keyword;
    // Channel 3 owns sectors 6 and 7. Both are erased before 0xF0 names the channel, a request
    // that a file load does not send.
    EXPECT_EQ((std::vector<TRequest>{Out(0xFC, 0, 6), Out(0xFC, 0, 7), Out(0xF0, 0, 3)}), Requests(sim)) << keyword;
    EXPECT_EQ(std::vector<uint8_t>(kTableBytes, 0xFF), Flash(sim, 3)) << keyword;
  }
  ASSERT_EQ(0u, DACDirect(0, 3, 77));
  EXPECT_EQ(77, Outputs(sim, 16)[3]) << "an erased table leaves values as they are";
  // Other spellings are file names.
  std::filesystem::path before = std::filesystem::current_path();
  // The names below are relative, so they have to resolve inside the test's directory. The checks
  // up to the restore use EXPECT, because a failing ASSERT would return and leave the process in a
  // directory that TearDown removes.
  std::filesystem::current_path(dir);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, DACSetChannelCal(0, 3, ":none:"));
  File(":1to1:", Table("\n"));
  EXPECT_EQ(0u, DACSetChannelCal(0, 3, ":1to1:"));
  std::filesystem::current_path(before);
}

TEST_F(DacCalTest, CapabilityAndChannelChecksComeFirst) {
  // The same complete table serves every row, so a refusal can only come from the product or the
  // channel. The last row shows that channel 3 of 4 still loads.
  std::string file = File("t.txt", Table("\n"));
  const struct {
    uint32_t pid, channel, result;
  } cases[] = {
      {0x4003, 0, ERROR_BAD_TOKEN_TYPE},   // DACs, no flash
      {0x8140, 0, ERROR_BAD_TOKEN_TYPE},   // board range, no channel calibration
      {0x8060, 16, ERROR_INVALID_ADDRESS},
      {0x8077, 4, ERROR_INVALID_ADDRESS},        // four channels
      {0x8077, 3, 0},
  };
  for (const auto& c : cases) {
    ResetLibrary();
    uint32_t sim = Ready(c.pid, kCy);
    EXPECT_EQ(c.result, DACSetChannelCal(0, c.channel, file.c_str())) << std::hex << c.pid << " " << c.channel;
    if (c.result) {
      EXPECT_TRUE(Requests(sim).empty());
    }
  }
}

// A file beyond 128 MiB is read only that far: here the part past the limit would make the
// last line invalid. The hole is sparse, so the file costs no disk.
TEST_F(DacCalTest, OnlyTheFirst128MiBAreRead) {
  uint32_t sim = Ready(0x8060, kCy);
  std::string text = Table("\n");
  // The hole reads as zero bytes, which are stripped from the end of a line, so the last value
  // stays valid as long as the x behind the limit is not read.
  text.pop_back();  // the last value's line runs on into the hole
  std::string path = File("big.txt", text);
  {
    // Opening for input as well keeps the existing text; output alone would truncate it. The inner
    // block closes the stream, so the x is on disk before the load.
    std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp((128 << 20) + 10);
    out << "x\n";
  }
  ASSERT_GT(std::filesystem::file_size(path), uint64_t(128) << 20);
  ASSERT_EQ(0u, DACSetChannelCal(0, 0, path.c_str()));
  // Value 65535 sits in the last two bytes of the table, at 2 * 65535 = 0x1FFFE.
  EXPECT_EQ(Word(65535), Flash(sim, 0)[0x1FFFE] | Flash(sim, 0)[0x1FFFF] << 8);
}

TRAVIX_ON_BOTH_PATHS(DacCalPathTest);

}  // namespace
}  // namespace travix::test
