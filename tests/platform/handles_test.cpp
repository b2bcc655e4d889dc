// Last error, CloseHandle, and the checks every call makes on its handle.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "os/win32.h"

namespace {

TEST(LastError, IsKeptPerThread) {
  // Ours is read while the other thread is still alive and after it set its own: starting and
  // joining a thread may themselves set the last error (they do on Windows).
  std::atomic<bool> bGo{false}, bSet{false};
  // Starts at 1, so the check for 0 below passes only if the other thread really read a zero.
  DWORD fresh = 1, seen = 0;
  std::thread other([&] {
    while (!bGo.load()) std::this_thread::yield();
    // Runs after this test's thread has stored 11, so a value shared by all threads would show up
    // here as 11 instead of 0.
    fresh = GetLastError();
    SetLastError(22);
    seen = GetLastError();
    bSet.store(true);
  });
  // Must come before bGo is set. With one value for the whole process, fresh would be 11 and mine
  // would be 22.
  SetLastError(11);
  bGo.store(true);
  while (!bSet.load()) std::this_thread::yield();
  const DWORD mine = GetLastError();
  other.join();
  EXPECT_EQ(fresh, 0u);
  EXPECT_EQ(seen, 22u);
  EXPECT_EQ(mine, 11u);
}

TEST(CloseHandle, RefusesWhatIsNotAnOpenHandle) {
  // Closed straight away on purpose: the table below offers the stale value to CloseHandle a
  // second time.
  HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(closed, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  // Readable, zeroed and aligned, so neither a fault on access nor a crooked address can be the
  // reason for the refusal.
  alignas(16) unsigned char notAnObject[128] = {};
  // On Windows INVALID_HANDLE_VALUE is the current process, whose handle closes as a no-op.
  const struct {
    const char* what;
    HANDLE handle;
    bool bPosixOnly;
  } cases[] = {
      {"null", nullptr, false},
      {"INVALID_HANDLE_VALUE", INVALID_HANDLE_VALUE, true},
      {"already closed", closed, false},
      {"memory that holds no object", notAnObject, false},
      {"another layer's small handle value", reinterpret_cast<HANDLE>(uintptr_t{0x1001}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
#if defined(_WIN32)
    if (c.bPosixOnly) continue;
#endif
    // Cleared for each row, or the ERROR_INVALID_HANDLE left by the row before would satisfy the
    // check.
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(c.handle));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
}

TEST(Handles, CallsRefuseAHandleOfAnotherKind) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, nullptr);
  ASSERT_TRUE(event && mutex && semaphore);
  DWORD n = 0;
  char buffer[4];
  const struct {
    const char* call;
    // Turns each call's own failure value into true: FALSE for most, 0xFFFFFFFF from ResumeThread,
    // 0x7FFFFFFF from GetThreadPriority, INVALID_FILE_SIZE from GetFileSize and WAIT_FAILED from
    // the wait.
    std::function<bool()> failed;
  } cases[] = {
      {"ReleaseMutex(event)", [&] { return !ReleaseMutex(event); }},
      {"ReleaseSemaphore(mutex)", [&] { return !ReleaseSemaphore(mutex, 1, nullptr); }},
      {"SetEvent(semaphore)", [&] { return !SetEvent(semaphore); }},
      {"ResetEvent(mutex)", [&] { return !ResetEvent(mutex); }},
      {"ResumeThread(event)", [&] { return ResumeThread(event) == 0xFFFFFFFFu; }},
      {"GetExitCodeThread(mutex)", [&] { return !GetExitCodeThread(mutex, &n); }},
      {"SetThreadPriority(event)", [&] { return !SetThreadPriority(event, 0); }},
      {"GetThreadPriority(event)", [&] { return GetThreadPriority(event) == 0x7FFFFFFF; }},
      {"ReadFile(event)", [&] { return !ReadFile(event, buffer, 4, &n, nullptr); }},
      {"WriteFile(mutex)", [&] { return !WriteFile(mutex, buffer, 4, &n, nullptr); }},
      {"GetFileSize(semaphore)",
       [&] { return GetFileSize(semaphore, nullptr) == INVALID_FILE_SIZE; }},
      {"WaitForSingleObject(null)", [&] { return WaitForSingleObject(nullptr, 0) == WAIT_FAILED; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    // Reset per row, so the error has to come from the call under test.
    SetLastError(0);
    EXPECT_TRUE(c.failed());
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  // The handles must still close, which shows that the refused calls left the three objects
  // usable.
  for (HANDLE h : {event, mutex, semaphore}) EXPECT_TRUE(CloseHandle(h));
}

TEST(Handles, NamedObjectsAreRefused) {
#if defined(_WIN32)
  GTEST_SKIP() << "the refusal of named objects belongs to the POSIX layer; Windows creates them";
#endif
  // One name can serve all three kinds because no call here is expected to create anything, so no
  // clash of names can arise.
  const wchar_t* name = L"travix";
  const struct {
    const char* call;
    std::function<HANDLE()> create;
  } cases[] = {
      {"CreateMutexW", [&] { return CreateMutexW(nullptr, FALSE, name); }},
      {"CreateSemaphoreW", [&] { return CreateSemaphoreW(nullptr, 0, 1, name); }},
      {"CreateEventW", [&] { return CreateEventW(nullptr, TRUE, FALSE, name); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    SetLastError(0);
    // These three calls report failure as a null handle, not as INVALID_HANDLE_VALUE; the reason
    // is in the last error.
    EXPECT_EQ(c.create(), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

}  // namespace
