// Performance counter, tick count and Sleep.
#include <gtest/gtest.h>

#include "os/win32.h"

namespace {

TEST(Timing, CountersAdvanceWithSleep) {
  LARGE_INTEGER frequency{}, again{}, before{}, after{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  ASSERT_TRUE(QueryPerformanceFrequency(&again));
  EXPECT_GT(frequency.QuadPart, 0);
  EXPECT_EQ(again.QuadPart, frequency.QuadPart);

  ASSERT_TRUE(QueryPerformanceCounter(&before));
  const DWORD ticksBefore = GetTickCount();
  Sleep(50);
  ASSERT_TRUE(QueryPerformanceCounter(&after));
  const DWORD ticks = GetTickCount() - ticksBefore;  // unsigned: right across a wrap
  EXPECT_GE((after.QuadPart - before.QuadPart) * 1000 / frequency.QuadPart, 40);
  EXPECT_GE(ticks, 30u);  // the tick count moves in steps of up to 16 ms on Windows
}

TEST(Timing, NullOutputIsRefused) {
#if defined(_WIN32)
  GTEST_SKIP() << "the refusal of a null output belongs to the POSIX layer; Windows writes through it";
#endif
  SetLastError(0);
  EXPECT_FALSE(QueryPerformanceCounter(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
  SetLastError(0);
  EXPECT_FALSE(QueryPerformanceFrequency(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
}

}  // namespace
