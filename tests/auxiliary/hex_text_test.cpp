// The text and hexadecimal helpers, Intel HEX records and the firmware list, without devices.
#include <gtest/gtest.h>

#include <map>

#include "families/auxiliary/firmware/firmware_list.h"
#include "families/auxiliary/firmware/text_utils.h"
#include "support/hex_records.h"

namespace travix::test {
namespace {

using namespace firmware;

// Checks the firmware text code from the bottom up, with strings alone: first the search, split
// and hex helpers, then line splitting, record parsing, the firmware list and the product ID in a
// device path. Each layer leans on the one before, as a list entry needs a file that splits into
// lines and parses into chunks. Positions count from 1, with 0 for not found. Bad digits raise
// THexError in the conversion helpers, whereas a bad record leaves the parser with no chunks and a
// bad list line gives no entry.
TEST(HexTextTest, Helpers) {
  EXPECT_EQ(3u, PosFrom('c', "abcabc", 1));
  EXPECT_EQ(6u, PosFrom('c', "abcabc", 4));
  EXPECT_EQ(0u, PosFrom('c', "abcabc", 7));
  EXPECT_EQ(0u, PosFrom('x', "abc", 1));
  EXPECT_EQ(std::make_pair(std::string("8040"), std::string("a=b.hex")), SplitAt("8040=a=b.hex", '='));
  EXPECT_EQ(std::make_pair(std::string("8040"), std::string()), SplitAt("8040", '='));
  EXPECT_TRUE(IsHexString(""));
  EXPECT_TRUE(IsHexString("09afAF"));
  EXPECT_FALSE(IsHexString("8040 "));
  EXPECT_FALSE(IsHexString("0x10"));
  EXPECT_EQ(0x8040u, HexToInt("8040"));
  EXPECT_EQ(0x23456789u, HexToInt("123456789")) << "no overflow check: the top digit falls off";
  EXPECT_EQ((std::vector<uint8_t>{0x02, 0xAB, 0x12}), HexToBytes("02ab12"));
  EXPECT_EQ((std::vector<uint8_t>{0xAB, 0xC0}), HexToBytes("ABC")) << "a lone last digit is a high half";
  try {
    HexDigitValue('G');
    ADD_FAILURE() << "no error";
  } catch (const THexError& error) {
    EXPECT_STREQ("Invalid hex character \"G\"", error.what());
  }
  EXPECT_THROW(HexToInt("12 3"), THexError);
}

TEST(HexTextTest, SplitLinesKeepsEmptyLines) {
  // CR LF counts as one break, and a lone CR or LF as one too. A text that ends in a break yields
  // a last empty line, which the record parser passes over.
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\n", {"a", ""}},
      {"\n\r", {"", "", ""}},  // LF, then CR followed by the appended CR
  };
  for (const auto& c : cases) EXPECT_EQ(c.lines, SplitLines(c.text)) << c.text;
}

TEST(HexTextTest, IntelHexRecordsMustCheck) {
  // The checksum makes all bytes add up to 0 modulo 256: 03 + 00 + 10 + 00 + 02 + AB + 12 is D2,
  // and D2 + 2E is 100 in hex.
  THexChunks chunks = ParseIntelHex({":0300100002AB122E"});
  ASSERT_EQ(1u, chunks.size());
  EXPECT_EQ(0x0010, chunks[0].Addr);
  EXPECT_EQ((std::vector<uint8_t>{0x02, 0xAB, 0x12}), chunks[0].Data);

  const std::string good = HexRecord(0x0100, {1, 2, 3});
  // Each bad case breaks one rule and keeps the others. The wrong byte counts come with matching
  // checksums (04 in place of 03 turns 2E into 2D), and the line without a colon gets an extra
  // digit so that its length stays odd. Where a good record stands before the bad line, the
  // expected 0 shows that its chunk is discarded too.
  const struct {
    const char* what;
    std::vector<std::string> lines;
    size_t chunks;
  } cases[] = {
      {"empty lines are passed over", {"", good, ""}, 1},
      {"extended-address, start and end records are ignored",
       {HexRecord(0, {0x00, 0x00}, 4), good, HexRecord(0, {0, 0, 0, 0}, 5), HexRecord(0, {}, 1)}, 1},
      {"a record without data", {HexRecord(0x10, {})}, 1},
      {"a line without its colon", {good, good.substr(1) + "0"}, 0},
      {"a wrong checksum", {good, ":0300100002AB122F"}, 0},
      {"a byte count too high", {":0400100002AB122D"}, 0},
      {"a byte count too low", {":0200100002AB122F"}, 0},
      {"a cut line", {good.substr(0, good.size() - 2)}, 0},
      {"an even length", {good + "0"}, 0},
      {"a blank inside", {":03 00100002AB122E"}, 0},
      {"the shortest line", {":"}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.chunks, ParseIntelHex(c.lines).size()) << c.what;
}

TEST(HexTextTest, ListRules) {
  std::map<std::string, std::string> files = {
      {"a.hex", HexRecord(0, {0xA})},
      {"b.hex", HexRecord(0, {0xB})},
      {"lower.hex", "  \r\n" + Lower(HexRecord(0, {0xC})) + "\n" + Lower(HexRecord(0, {}, 1)) + "\n\n  "},
      {"bad.hex", HexRecord(0, {0xD}).substr(0, 9)},
      {"nodata.hex", HexRecord(0, {}, 1)},
      {" spaced.hex", HexRecord(0, {0xE})},
  };
  // The map stands in for the disk, and returning false is how a file that cannot be read is
  // reported. Paths must match exactly, so the entry with a leading blank is found only if the
  // list code does not trim.
  TFileReader reader = [&](const std::string& path, std::string& text) {
    auto found = files.find(path);
    if (found == files.end()) return false;
    text = found->second;
    return true;
  };
  const struct {
    const char* list;
    std::vector<std::pair<uint16_t, uint8_t>> entries;  // PID, first data byte
  } cases[] = {
      {"; comment\r\n\r\n8040=a.hex", {{0x0040, 0xA}}},
      {"8040 = a.hex\n8040= a.hex\n8040 =a.hex", {}},
      {"8040= spaced.hex", {{0x0040, 0xE}}},  // the path is everything after "="
      {"40=a.hex\n8040=b.hex", {{0x0040, 0xA}, {0x0040, 0xB}}},
      {"=a.hex\n8040=\n80x0=a.hex\n8041=missing.hex", {}},
      {"8040=lower.hex", {{0x0040, 0xC}}},
      {"8040=bad.hex\n8041=nodata.hex\n8042=a.hex", {{0x0042, 0xA}}},
      {";8040=a.hex\n 8040=a.hex", {}},
      {"FFFF=a.hex", {{0x7FFF, 0xA}}},
  };
  for (const auto& c : cases) {
    TFirmwareList list = BuildFirmwareList(c.list, reader);
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(c.entries.size(), list.size()) << c.list;
    for (size_t i = 0; i < list.size(); ++i) {
      // Entries hold the product ID without bit 15: 8040 is stored as 0x0040 and FFFF as 0x7FFF.
      EXPECT_EQ(c.entries[i].first, list[i].PID) << c.list;
      EXPECT_EQ(c.entries[i].second, list[i].FirmContent[0].Data[0]) << c.list;
    }
  }
  // Building the list keeps both entries for 0x0040; it is the lookup that prefers the later one
  // and ignores bit 15 of the ID it is given.
  TFirmwareList list = BuildFirmwareList("8040=a.hex\n40=b.hex\n8041=a.hex", reader);
  EXPECT_EQ(0xB, FindFirmware(list, 0x8040)->FirmContent[0].Data[0]) << "the later entry wins";
  EXPECT_EQ(0xB, FindFirmware(list, 0x0040)->FirmContent[0].Data[0]);
  // An unknown product gives a null pointer, so callers must check before using the result.
  EXPECT_EQ(nullptr, FindFirmware(list, 0x0042));
}

TEST(HexTextTest, ProductIdOfPath) {
  // Up to four characters after pid_ are read as hex, in either letter case, and bit 15 is
  // dropped: 8040 gives 0x0040. In pid_80#4 the four include the # and the path is refused, while
  // nothing at all after pid_ counts as 0.
  const struct {
    const char* path;
    bool found;
    uint16_t pid;
  } cases[] = {
      {"\\\\?\\usb#vid_1209&pid_8040#x", true, 0x0040},
      {"\\\\?\\USB#VID_1209&PID_0040#X", true, 0x0040},
      {"usb#pid_80", true, 0x0080},
      {"usb#pid_", true, 0},
      {"usb#pid_80#4", false, 0},
      {"usb#vid_1209", false, 0},
  };
  for (const auto& c : cases) {
    uint16_t pid = 0xFFFF;
    EXPECT_EQ(c.found, ProductIdOfPath(c.path, pid)) << c.path;
    // The product ID is compared only for a path that has one; its value after a refusal is left
    // open.
    if (c.found) {
      EXPECT_EQ(c.pid, pid) << c.path;
    }
  }
}

}  // namespace
}  // namespace travix::test
