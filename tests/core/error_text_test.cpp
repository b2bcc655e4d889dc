// TRAVIX_GetErrorText: the one explanation of a result code, with the size protocol of the
// library's other text outputs.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "travix/travix.h"

namespace {

// Checks the wording and the size protocol of the error texts. Text first asks with a null buffer,
// which returns 122 and the length without the zero, then fetches the text with room for one byte
// more. The other tests cover a buffer that is too short and bad pointers.
std::string Text(uint32_t code) {
  uint32_t size = 0;
  EXPECT_EQ(122u, TRAVIX_GetErrorText(code, nullptr, &size));
  std::string text(size + 1, '#');
  uint32_t room = size + 1;
  EXPECT_EQ(0u, TRAVIX_GetErrorText(code, text.data(), &room));
  EXPECT_EQ(size, room);
  EXPECT_EQ('\0', text[size]);
  text.resize(size);
  return text;
}

TEST(ErrorTextTest, KnownAndPassedOnCodes) {
  const struct {
    uint32_t code;
    const char* text;
  } cases[] = {
      {0, "ERROR_SUCCESS (0): success"},
      {1617, "ERROR_DEVICE_REMOVED (1617): the device is gone; its slot is in the removed state"},
      {87, "ERROR_INVALID_PARAMETER (87): a bad argument"},
      {121, "ERROR_SEM_TIMEOUT (121): the transfer timed out"},
      {4242, "system error 4242: passed on unchanged from the driver or system"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, Text(c.code)) << c.code;
}

TEST(ErrorTextTest, ShortRoomIsCutWithATerminatorAndSays122) {
  char text[8];
  std::memset(text, '#', sizeof(text));
  // Six bytes hold ERROR and its zero, while the size comes back as the full length without the
  // zero.
  uint32_t room = 6;
  EXPECT_EQ(122u, TRAVIX_GetErrorText(87, text, &room));
  EXPECT_EQ(std::strlen("ERROR_INVALID_PARAMETER (87): a bad argument"), room);
  EXPECT_STREQ("ERROR", text);
  EXPECT_EQ('#', text[6]);
}

TEST(ErrorTextTest, BadArguments) {
  uint32_t room = 10;
  EXPECT_EQ(87u, TRAVIX_GetErrorText(0, nullptr, nullptr));
  // A null buffer is a size query with room 0, but a bad address with room 10.
  EXPECT_EQ(998u, TRAVIX_GetErrorText(0, nullptr, &room));
}

}  // namespace
