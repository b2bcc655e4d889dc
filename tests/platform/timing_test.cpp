// Performance counter, tick count and Sleep.
#include <gtest/gtest.h>

#include "platform/win32.h"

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
  EXPECT_GE(ticks, 40u);
}

TEST(Timing, NullOutputIsRefused) {
  SetLastError(0);
  EXPECT_FALSE(QueryPerformanceCounter(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
  SetLastError(0);
  EXPECT_FALSE(QueryPerformanceFrequency(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
}

}  // namespace
