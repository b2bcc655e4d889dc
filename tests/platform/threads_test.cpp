// CreateThread and the calls on thread handles.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "os/win32.h"
#include "support/spawn.h"

namespace {

using travix::test::kLong;
using travix::test::Spawn;



// A failed query is recorded without stopping the test, and the caller then gets the initial 0.
DWORD ExitCodeOf(HANDLE thread) {
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  return code;
}

TEST(Thread, SuspendedThreadRunsOnlyOnceResumed) {
  std::atomic<bool> ran{false};
  DWORD idInside = 0, id = 0;
  HANDLE t = Spawn(
      [&] {
        ran = true;
        idInside = GetCurrentThreadId();
        return DWORD{42};
      },
      CREATE_SUSPENDED, &id);
  ASSERT_NE(t, nullptr);
  // The id is handed out at creation, before the thread has run; the comparison with idInside
  // below checks that it is the real one.
  EXPECT_NE(id, 0u);
  // Gives a thread that was wrongly started 30 ms to show itself, by setting ran or by ending.
  EXPECT_EQ(WaitForSingleObject(t, 30), WAIT_TIMEOUT);
  EXPECT_FALSE(ran.load());
  EXPECT_EQ(ExitCodeOf(t), STILL_ACTIVE);

  // ResumeThread returns the suspend count from before the call: 1 the first time, which starts
  // the thread, then 0, as it is no longer suspended.
  EXPECT_EQ(ResumeThread(t), 1u);
  EXPECT_EQ(ResumeThread(t), 0u);
  ASSERT_EQ(WaitForSingleObject(t, kLong), WAIT_OBJECT_0);
  EXPECT_TRUE(ran.load());
  // The plain variable idInside may be read here because the wait has seen the thread end.
  EXPECT_EQ(idInside, id);
  EXPECT_EQ(ExitCodeOf(t), 42u);
  // The handle outlives the thread: still signalled, still answering.
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCodeOf(t), 42u);
  EXPECT_TRUE(CloseHandle(t));
}

TEST(Thread, ExitCodeIsStillActiveWhileRunning) {
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Blocked on go, so the thread is sure to be running when it is queried below. Code 3 means that
  // go was set, and 1 that the wait failed.
  HANDLE t = Spawn([&] { return WaitForSingleObject(go, kLong) == WAIT_OBJECT_0 ? 3u : 1u; });
  EXPECT_EQ(ExitCodeOf(t), STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
  SetEvent(go);
  ASSERT_EQ(WaitForSingleObject(t, kLong), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCodeOf(t), 3u);
  CloseHandle(t);
  CloseHandle(go);
}

TEST(Thread, ClosingTheHandleOfARunningThreadLetsItFinish) {
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE t = Spawn([&] {
    WaitForSingleObject(go, kLong);
    // With the thread's handle closed, this event is the only sign that the thread got to its end.
    SetEvent(done);
    return DWORD{0};
  });
  EXPECT_TRUE(CloseHandle(t));
  SetEvent(go);
  // Also keeps the locals alive: the thread uses go and done by reference until it has signalled.
  EXPECT_EQ(WaitForSingleObject(done, kLong), WAIT_OBJECT_0);
  CloseHandle(go);
  CloseHandle(done);
}

TEST(Thread, PriorityIsRememberedForValidLevels) {
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE t = Spawn([&] { return WaitForSingleObject(go, kLong); });
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_NORMAL);
  // NORMAL comes last so that the loop over bad levels starts from it and can tell that a refused
  // call changed nothing.
  for (int level : {THREAD_PRIORITY_IDLE, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL,
                    THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                    THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_NORMAL}) {
    SCOPED_TRACE(level);
    EXPECT_TRUE(SetThreadPriority(t, level));  // time-critical too, permitted or not
    EXPECT_EQ(GetThreadPriority(t), level);
  }
  // The nearest values outside the valid ones: highest and lowest are 2 and -2, time-critical and
  // idle are 15 and -15.
  for (int bad : {3, -3, 16, -16}) {
    SCOPED_TRACE(bad);
    SetLastError(0);
    EXPECT_FALSE(SetThreadPriority(t, bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_NORMAL);
  }
  SetEvent(go);
  ASSERT_EQ(WaitForSingleObject(t, kLong), WAIT_OBJECT_0);
  EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_TIME_CRITICAL));  // ended: remembered only
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_TIME_CRITICAL);
  CloseHandle(t);
  CloseHandle(go);
}

TEST(Thread, CurrentThreadIdIsStableAndDistinct) {
  const DWORD mine = GetCurrentThreadId();
  EXPECT_NE(mine, 0u);
  EXPECT_EQ(GetCurrentThreadId(), mine);
  DWORD other = 0;
  // This thread is still running while the other one reads its id, so the two ids cannot be the
  // same through reuse.
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, mine);
}

TEST(Thread, CreateRefusesBadArguments) {
#if defined(_WIN32)
  GTEST_SKIP() << "the argument checks belong to the POSIX layer; Windows starts a thread at a null address";
#endif
  SetLastError(0);
  // The start address is the only bad argument here; the flags are 0.
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  // Here the function is valid and 0x8 is the only fault, so the refusal must come from the check
  // of the flags.
  EXPECT_EQ(CreateThread(
                nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0x8, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Thread, OddStackSizesAreRoundedUp) {
  // 1000 bytes is less than a page, and 100 * 1024 + 1 = 102401 is one byte past a whole number of
  // pages.
  for (size_t size : {size_t{1000}, size_t{100 * 1024 + 1}}) {
    SCOPED_TRACE(size);
    HANDLE t = CreateThread(
        nullptr, size,
        [](LPVOID) -> DWORD {
          // The 8 KiB array is larger than the 1000 bytes asked for, so the thread can run only on
          // a stack that was made bigger. Writing to both ends touches its whole span, and
          // volatile keeps the writes from being dropped.
          volatile char scratch[8 * 1024];
          scratch[0] = 1;
          scratch[sizeof(scratch) - 1] = 2;
          return DWORD(scratch[0] + scratch[sizeof(scratch) - 1]);
        },
        nullptr, 0, nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(WaitForSingleObject(t, kLong), WAIT_OBJECT_0);
    // 1 + 2 from the two ends of the array, which shows that both writes reached the stack.
    EXPECT_EQ(ExitCodeOf(t), 3u);
    CloseHandle(t);
  }
}

}  // namespace
