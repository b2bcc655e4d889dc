// The calibration text as the parser reads it: line ends, blank lines, signs, prefixes, the
// count of values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "families/dac/cal_text.h"
#include "os/win32.h"

namespace travix::test {
namespace {

// 65536 lines "0".."65535" (mod 1000, so every line differs from its neighbours), each followed
// by `lineEnd`.
std::string Values(const std::string& lineEnd, uint32_t count = DAC_CAL_WORDS) {
  std::string text;
  // The line end follows the last value too, so a caller that wants an unterminated last line has
  // to take it off afterwards.
  for (uint32_t k = 0; k < count; ++k) text += std::to_string(k % 1000) + lineEnd;
  return text;
}

uint32_t Parse(const std::string& text, std::vector<uint16_t>& table) {
  // The parser writes through a bare pointer, so the table gets its full size first. The filler
  // 0xABCD is 43981, above the 0 to 999 that Values writes, so an entry left unwritten shows up
  // when tables are compared.
  table.assign(DAC_CAL_WORDS, 0xABCD);
  return ParseDacCalText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), table.data());
}

TEST(DacCalText, LineEndsOfEveryKindGiveTheSameTable) {
  std::vector<uint16_t> expected(DAC_CAL_WORDS);
  // Every case has to give this one table. Skipped blank lines must not use up an entry, and text
  // behind the 65536th value must not be judged, since the table is full by then.
  for (uint32_t k = 0; k < DAC_CAL_WORDS; ++k) expected[k] = uint16_t(k % 1000);
  std::string lastWithoutEnd = Values("\n");
  lastWithoutEnd.pop_back();
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"CR LF", Values("\r\n")},
      {"LF", Values("\n")},
      {"CR", Values("\r")},
      {"last line without an end", lastWithoutEnd},
      {"blank lines between", "\n\r\n" + Values("\r\n\r\n\n")},
      {"text after the last value", Values("\n") + "not a number\n"},
  };
  for (const auto& c : cases) {
    std::vector<uint16_t> table;
    EXPECT_EQ(0u, Parse(c.text, table)) << c.name;
    EXPECT_EQ(expected, table) << c.name;
  }
}

TEST(DacCalText, TooFewValuesIsEndOfText) {
  std::vector<uint16_t> table;
  EXPECT_EQ(ERROR_HANDLE_EOF, Parse(Values("\r\n", DAC_CAL_WORDS - 1), table));
  EXPECT_EQ(ERROR_HANDLE_EOF, Parse(Values("\n", DAC_CAL_WORDS - 1) + "\n\n\r\n", table)) << "empty lines are no values";
  EXPECT_EQ(ERROR_HANDLE_EOF, Parse("", table));
  // The earlier Parse calls gave the table its size, so data() is a full buffer here even though
  // there is no text to read.
  EXPECT_EQ(ERROR_HANDLE_EOF, ParseDacCalText(nullptr, 0, table.data()));
}

// The first line carries the case; the other 65535 lines are fine.
TEST(DacCalText, OneLineConverts) {
  // The table takes the low 16 bits of a 32-bit value: 65537 is 0x10001 and gives 1, and
  // -2147483648 is 0x80000000 and gives 0. Decimal stops at the signed 32-bit range, while hex
  // goes up to 0xFFFFFFFF. The word in a refused row is not compared.
  const struct {
    const char* line;
    uint32_t result;
    uint16_t word;
  } cases[] = {
      {"31", 0, 31},
      {"-1", 0, 0xFFFF},
      {"+7", 0, 7},
      {"0x1F", 0, 31},
      {"0X1f", 0, 31},
      {"$1f", 0, 31},
      {"x1F", 0, 31},
      {"X1F", 0, 31},
      {"-0x1", 0, 0xFFFF},
      {"65537", 0, 1},
      {"0xFFFFFFFF", 0, 0xFFFF},
      {"2147483647", 0, 0xFFFF},
      {"-2147483648", 0, 0},
      {"007", 0, 7},
      {" \t 12 \t\x01", 0, 12},
      {"1 2", ERROR_INVALID_DATA, 0},
      {"   ", ERROR_INVALID_DATA, 0},
      {"\t", ERROR_INVALID_DATA, 0},
      {"2147483648", ERROR_INVALID_DATA, 0},
      {"0x100000000", ERROR_INVALID_DATA, 0},
      {"0x", ERROR_INVALID_DATA, 0},
      {"$", ERROR_INVALID_DATA, 0},
      {"-", ERROR_INVALID_DATA, 0},
      {"--1", ERROR_INVALID_DATA, 0},
      {"1F", ERROR_INVALID_DATA, 0},
      {"0x1G", ERROR_INVALID_DATA, 0},
      {"1.5", ERROR_INVALID_DATA, 0},
      {"\xA0" "5", ERROR_INVALID_DATA, 0},
  };
  // One value short, so the case line has to supply the 65536th. If a line of blanks were skipped
  // like an empty one, the result would be ERROR_HANDLE_EOF, not ERROR_INVALID_DATA.
  std::string rest = Values("\n", DAC_CAL_WORDS - 1);
  for (const auto& c : cases) {
    std::vector<uint16_t> table;
    EXPECT_EQ(c.result, Parse(std::string(c.line) + "\r\n" + rest, table)) << c.line;
    if (c.result == 0) {
      EXPECT_EQ(c.word, table[0]) << c.line;
    }
  }
}

TEST(DacCalText, AnEmbeddedZeroByteIsPartOfTheLine) {
  std::vector<uint16_t> table;
  std::string rest = Values("\n", DAC_CAL_WORDS - 1);
  // The explicit length keeps the zero byte in the string, and the split literal stops "\02" from
  // being read as one octal escape.
  EXPECT_EQ(ERROR_INVALID_DATA, Parse(std::string("1\0" "2\n", 4) + rest, table));
  EXPECT_EQ(0u, Parse(std::string("\0" "12\0\n", 5) + rest, table)) << "stripped at both ends";
  EXPECT_EQ(12, table[0]);
}

}  // namespace
}  // namespace travix::test
