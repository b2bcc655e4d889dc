// Mutexes, semaphores, events, and single and multiple waits on them and on threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "os/win32.h"
#include "support/spawn.h"

namespace {

using travix::test::kLong;
using travix::test::Spawn;

using Clock = std::chrono::steady_clock;


// What another thread gets when it polls the object (releasing whatever it took).
DWORD PollFromOtherThread(HANDLE h) {
  DWORD result = WAIT_FAILED;
  // The poll needs a thread of its own: a mutex is recursive, so its owner would get it at once
  // and learn nothing. The join makes result readable here.
  std::thread([&] {
    result = WaitForSingleObject(h, 0);
    // Only the thread that took the mutex can give it back. Ending without this release would
    // abandon it, and the next wait would report WAIT_ABANDONED.
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ReleaseMutex(h);
  }).join();
  return result;
}

TEST(Mutex, IsRecursiveAndHeldUntilTheLastRelease) {
  HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
  ASSERT_NE(m, nullptr);
  // The same thread takes it three times without blocking, so three releases are owed.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  // Two releases bring the depth from 3 to 2 and then to 1; at both depths another thread must
  // still time out.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(PollFromOtherThread(m), WAIT_TIMEOUT);
  }
  // The third release matches the third wait, and only now can another thread take the mutex.
  ASSERT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(PollFromOtherThread(m), WAIT_OBJECT_0);
  SetLastError(0);
  EXPECT_FALSE(ReleaseMutex(m));  // one release too many
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  EXPECT_TRUE(CloseHandle(m));
}

TEST(Mutex, OnlyTheOwnerMayRelease) {
  HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);  // owned by this thread from the start
  ASSERT_NE(m, nullptr);
  // Starts as TRUE, so the check below holds only if the foreign release really returned FALSE.
  BOOL released = TRUE;
  DWORD error = 0;
  std::thread([&] {
    released = ReleaseMutex(m);
    // The last error is kept per thread, so it has to be copied out before this thread ends.
    error = GetLastError();
  }).join();
  EXPECT_FALSE(released);
  EXPECT_EQ(error, ERROR_NOT_OWNER);
  EXPECT_EQ(PollFromOtherThread(m), WAIT_TIMEOUT);  // still ours
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(CloseHandle(m));
}

// A thread that takes the mutex, says so, and ends on "go" without releasing it.
struct Abandoner {
  // The two ways an owner can come about: a thread with a handle that can be waited on, and a
  // std::thread that was not started through CreateThread. The end of either must abandon the
  // mutex.
  enum Kind { kCreateThread, kStdThread };
  // Waits for held_ before returning, so the caller can rely on the mutex being owned. The body
  // captures this, so the object must stay where it is until the thread has ended.
  Abandoner(Kind kind, HANDLE mutex) : kind_(kind), mutex_(mutex) {
    auto body = [this] {
      WaitForSingleObject(mutex_, INFINITE);
      SetEvent(held_);
      WaitForSingleObject(go_, INFINITE);
      return DWORD{0};
    };
    if (kind_ == kCreateThread) {
      handle_ = Spawn(body);
    } else {
      thread_ = std::thread(body);
    }
    EXPECT_EQ(WaitForSingleObject(held_, kLong), WAIT_OBJECT_0);
  }
  // Lets the thread finish and waits until it has, so the mutex is already abandoned on return.
  // Call it once, before the destructor: that closes the events the thread uses, and a std::thread
  // that is still joinable would terminate the process.
  void End() {
    SetEvent(go_);
    if (kind_ == kCreateThread) {
      EXPECT_EQ(WaitForSingleObject(handle_, kLong), WAIT_OBJECT_0);
    } else {
      thread_.join();
    }
  }
  ~Abandoner() {
    if (handle_ != nullptr) CloseHandle(handle_);
    CloseHandle(held_);
    CloseHandle(go_);
  }
  Kind kind_;
  HANDLE mutex_;
  // The default initialisers run before the constructor's body, so both events exist when the
  // thread starts. They are manual-reset, so a set made before the other side waits is not missed.
  HANDLE held_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE go_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Stays null for kStdThread, which is why the destructor tests it before closing.
  HANDLE handle_ = nullptr;
  std::thread thread_;
};

TEST(Mutex, OwnerEndingAbandonsItToTheNextWaiter) {
  const struct {
    const char* what;
    Abandoner::Kind kind;
    bool multiWait;
  } cases[] = {
      {"thread of CreateThread, single wait", Abandoner::kCreateThread, false},
      {"foreign thread, wait-any", Abandoner::kStdThread, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
    // Never set, so in the wait-any only the mutex at index 1 can end the wait.
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
      // The inner scope destroys the owner, its thread handle included, before the wait: the mutex
      // itself has to remember that it was abandoned.
      Abandoner owner(c.kind, m);
      owner.End();
    }
    const HANDLE both[] = {never, m};
    // With a timeout of 0 the abandoned mutex must be available at once. The single wait gives
    // 0x80, and the wait-any adds the index: 0x80 + 1 = 0x81.
    const DWORD result =
        c.multiWait ? WaitForMultipleObjects(2, both, FALSE, 0) : WaitForSingleObject(m, 0);
    EXPECT_EQ(result, (c.multiWait ? WAIT_ABANDONED_0 + 1 : WAIT_ABANDONED));
    // The waiter owns it now; abandonment is reported once.
    EXPECT_TRUE(ReleaseMutex(m));
    // A second wait by the new owner's thread gives plain WAIT_OBJECT_0, not WAIT_ABANDONED again.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(never);
    CloseHandle(m);
  }
}

TEST(Mutex, BlockedWaiterIsWokenByAbandonment) {
  HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
  // The mutex is already held when this returns, so the wait below cannot win it before the owner
  // ends.
  Abandoner owner(Abandoner::kCreateThread, m);
  // End is called from a helper because this thread is to be blocked in the wait. The helper is
  // joined before owner goes out of scope, as it uses it by reference.
  std::thread ender([&] {
    Sleep(20);  // usually lets the main thread block first; either order must work
    owner.End();
  });
  EXPECT_EQ(WaitForSingleObject(m, kLong), WAIT_ABANDONED);
  ender.join();
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

TEST(Mutex, HandleClosedWhileAnotherThreadOwnsIt) {
  HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
  Abandoner owner(Abandoner::kCreateThread, m);
  EXPECT_TRUE(CloseHandle(m));  // the object lives on until its owner lets go (checked by LSan)
  owner.End();
}

TEST(Semaphore, ReleaseReportsPreviousCountAndStopsAtTheMaximum) {
  HANDLE s = CreateSemaphoreW(nullptr, 1, 3, nullptr);
  ASSERT_NE(s, nullptr);
  LONG previous = -1;
  // The count goes from 1 to 2, and previous gets the value before the addition.
  EXPECT_TRUE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(previous, 1);
  // Reset to a value no count can have, to show that a refused release leaves the output alone.
  previous = -1;
  SetLastError(0);
  EXPECT_FALSE(ReleaseSemaphore(s, 2, &previous));  // 2 + 2 > 3
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_EQ(previous, -1);
  EXPECT_TRUE(ReleaseSemaphore(s, 1, &previous));  // the refused release changed nothing
  EXPECT_EQ(previous, 2);
  // The count is now 2 + 1 = 3, the maximum, so exactly three waits pass and the fourth times out.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  CloseHandle(s);
}

TEST(Semaphore, ReleaseOfNothingIsRefused) {
#if defined(_WIN32)
  GTEST_SKIP() << "Wine's ReleaseSemaphore accepts a count of 0, where the POSIX layer and "
                  "Windows refuse it: the two Win32 sides disagree";
#endif
  HANDLE s = CreateSemaphoreW(nullptr, 1, 3, nullptr);
  ASSERT_NE(s, nullptr);
  // As a count is never negative, -1 still standing after the refusal proves that nothing was
  // written.
  LONG previous = -1;
  SetLastError(0);
  EXPECT_FALSE(ReleaseSemaphore(s, 0, &previous));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(previous, -1);
  EXPECT_TRUE(ReleaseSemaphore(s, 1, &previous));  // the refused release changed nothing
  EXPECT_EQ(previous, 1);
  CloseHandle(s);
}

TEST(Semaphore, CreateRefusesBadCounts) {
  // In order: a negative start, a start above the maximum, a maximum of zero and a negative
  // maximum. In 0/0 the start does not exceed the maximum, so that row shows that a maximum must
  // be at least 1.
  const struct { LONG initial, maximum; } cases[] = {{-1, 1}, {2, 1}, {0, 0}, {0, -5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.initial << "/" << c.maximum);
    SetLastError(0);
    EXPECT_EQ(CreateSemaphoreW(nullptr, c.initial, c.maximum, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

TEST(Semaphore, MaximumHoldsWhileAWaiterIsBlocked) {
  HANDLE s = CreateSemaphoreW(nullptr, 0, 1, nullptr);
  // The thread returns the result of its wait, so its exit code tells how the wait ended.
  HANDLE t = Spawn([&] { return WaitForSingleObject(s, kLong); });
  Sleep(20);  // usually blocks the waiter first, so the release takes the waking path
  SetLastError(0);
  // 0 + 2 is over the maximum of 1. The waiter could take one of the two at once, but the limit
  // applies to the whole release, so nothing is added and nobody is woken.
  EXPECT_FALSE(ReleaseSemaphore(s, 2, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_TRUE(ReleaseSemaphore(s, 1, nullptr));
  // The thread must have ended before its exit code is read, or the answer would be STILL_ACTIVE.
  ASSERT_EQ(WaitForSingleObject(t, kLong), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);  // the waiter took the only count
  CloseHandle(t);
  CloseHandle(s);
}

TEST(Event, ManualResetStaysSignalledUntilReset) {
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(e));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  // The first wait did not consume the signal, as it would have with an auto-reset event.
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(e));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  CloseHandle(e);
}

TEST(Event, AutoResetLetsOneWaitThroughPerSet) {
  // FALSE makes it auto-reset and TRUE sets it from the start, so the first wait passes without a
  // SetEvent.
  HANDLE e = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(e));
  EXPECT_TRUE(SetEvent(e));  // sets do not add up
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);

  std::atomic<int> through{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    // Both threads wait on one event, and through counts those let past. A waiter that arrives
    // after the set still finds the event signalled, so the test does not depend on both having
    // blocked.
    waiters.emplace_back([&] {
      if (WaitForSingleObject(e, kLong) == WAIT_OBJECT_0) ++through;
    });
  }
  Sleep(20);
  SetEvent(e);
  while (through.load() == 0) Sleep(1);
  // Leaves time for a second waiter to get through by mistake; checking right after the first
  // would hardly notice it.
  Sleep(30);
  EXPECT_EQ(through.load(), 1);
  // Frees the other waiter. Without this set the join below would last until that wait ran out.
  SetEvent(e);
  for (auto& w : waiters) w.join();
  EXPECT_EQ(through.load(), 2);
  CloseHandle(e);
}

TEST(Wait, TimesOutNoEarlierThanAsked) {
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE set = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  // The first entry is never signalled and the second always is. A count of 1 looks at the first
  // alone, and a wait-all over both lacks just the first.
  const HANDLE pair[] = {never, set};
  const struct {
    const char* what;
    std::function<DWORD()> wait;
  } cases[] = {
      {"single", [&] { return WaitForSingleObject(never, 50); }},
      {"any of one", [&] { return WaitForMultipleObjects(1, pair, FALSE, 50); }},
      {"all, one missing", [&] { return WaitForMultipleObjects(2, pair, TRUE, 50); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto start = Clock::now();
    EXPECT_EQ(c.wait(), WAIT_TIMEOUT);
    // The waits ask for 50 ms and the check demands 40, which leaves 10 ms for coarse timers.
    // There is no upper bound, as a busy machine may return late.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(40));
  }
  CloseHandle(never);
  CloseHandle(set);
}

TEST(Wait, RefusesBadArguments) {
  // Set from the start, so a wait on it that was accepted by mistake would succeed at once instead
  // of returning WAIT_FAILED.
  HANDLE e = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  // One handle over the limit. All are the same valid event, which a wait-any allows, so the count
  // is the only thing wrong in that row.
  std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, e);
  const HANDLE withBad[] = {e, INVALID_HANDLE_VALUE};
  const HANDLE twice[] = {e, e};
  // Three refusals belong to the POSIX layer alone: Windows reads through a null array, its
  // INVALID_HANDLE_VALUE is the current process, which can be waited on, and Wine waits on one
  // object twice in wait-all.
  const struct {
    const char* what;
    DWORD count;
    const HANDLE* handles;
    BOOL all;
    DWORD error;
    bool bPosixOnly;
  } cases[] = {
      {"no handles", 0, many.data(), FALSE, ERROR_INVALID_PARAMETER, false},
      {"too many", MAXIMUM_WAIT_OBJECTS + 1, many.data(), FALSE, ERROR_INVALID_PARAMETER, false},
      {"null array", 1, nullptr, FALSE, ERROR_INVALID_PARAMETER, true},
      {"a bad handle", 2, withBad, FALSE, ERROR_INVALID_HANDLE, true},
      {"one object twice in wait-all", 2, twice, TRUE, ERROR_INVALID_PARAMETER, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
#if defined(_WIN32)
    if (c.bPosixOnly) continue;
#endif
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.all, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // Both entries are signalled, and the lower index is the one reported.
  EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);  // fine in wait-any
  CloseHandle(e);
}

TEST(WaitAny, GivesTheLowestSignalledIndexAndTakesOnlyThatObject) {
  // The counts are 0, 1 and 1, so index 0 is not signalled and index 1 is the lowest that is.
  HANDLE s[3] = {CreateSemaphoreW(nullptr, 0, 5, nullptr), CreateSemaphoreW(nullptr, 1, 5, nullptr),
                 CreateSemaphoreW(nullptr, 1, 5, nullptr)};
  EXPECT_EQ(WaitForMultipleObjects(3, s, FALSE, 0), WAIT_OBJECT_0 + 1);
  LONG previous = -1;
  // Releasing is a way to read the count: previous is 0 here because the wait took the single
  // count.
  ReleaseSemaphore(s[1], 1, &previous);
  EXPECT_EQ(previous, 0);
  ReleaseSemaphore(s[2], 1, &previous);
  EXPECT_EQ(previous, 1);  // untouched

  // The same pattern with auto-reset events, where taking an object means clearing its signal: the
  // middle one must be consumed and the last one left set.
  HANDLE e[3] = {CreateEventW(nullptr, FALSE, FALSE, nullptr),
                 CreateEventW(nullptr, FALSE, TRUE, nullptr),
                 CreateEventW(nullptr, FALSE, TRUE, nullptr)};
  EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForSingleObject(e[1], 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(e[2], 0), WAIT_OBJECT_0);
  for (HANDLE h : s) CloseHandle(h);
  for (HANDLE h : e) CloseHandle(h);
}

TEST(WaitAll, TakesNothingUntilEveryObjectIsSignalled) {
  // The semaphore and the mutex are available and the event is not, so the event alone holds up
  // the first wait-all.
  HANDLE sem = CreateSemaphoreW(nullptr, 1, 5, nullptr);
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  const HANDLE all[] = {sem, event, mutex};

  EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_TIMEOUT);
  LONG previous = -1;
  // Reads the count by adding one: 1 becomes 2. The single wait below brings it back to 1, so the
  // later wait-all leaves 0 and the check after it can expect a timeout.
  ReleaseSemaphore(sem, 1, &previous);
  EXPECT_EQ(previous, 1);  // not taken
  EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_OBJECT_0);
  // Polled from another thread, since this one would get the mutex even if the failed wait-all had
  // wrongly kept it.
  EXPECT_EQ(PollFromOtherThread(mutex), WAIT_OBJECT_0);  // not taken either

  std::thread setter([&] {
    Sleep(20);
    SetEvent(event);
  });
  // Success of a wait-all is WAIT_OBJECT_0 and not the index of the event that completed it.
  EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, kLong), WAIT_OBJECT_0);
  setter.join();
  EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_TIMEOUT);    // count taken
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // auto-reset consumed
  EXPECT_EQ(PollFromOtherThread(mutex), WAIT_TIMEOUT);     // owned by this thread
  EXPECT_TRUE(ReleaseMutex(mutex));
  for (HANDLE h : all) CloseHandle(h);
}

TEST(Wait, ThreadEndedOrEventSet) {
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Returns 7 only if go was really set, so the exit code checked at the end also rules out a
  // worker that merely timed out.
  HANDLE worker = Spawn([&] { return WaitForSingleObject(go, kLong) == WAIT_OBJECT_0 ? 7u : 0u; });
  const HANDLE either[] = {worker, stop};

  EXPECT_EQ(WaitForMultipleObjects(2, either, FALSE, 0), WAIT_TIMEOUT);
  SetEvent(stop);
  EXPECT_EQ(WaitForMultipleObjects(2, either, FALSE, kLong), WAIT_OBJECT_0 + 1);
  // Stop must be off again, so that only the end of the worker can satisfy the next wait, at index
  // 0.
  ResetEvent(stop);

  std::thread releaser([&] {
    Sleep(20);  // usually after the wait below has blocked
    SetEvent(go);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, either, FALSE, kLong), WAIT_OBJECT_0);
  releaser.join();
  EXPECT_EQ(WaitForMultipleObjects(2, either, TRUE, 0), WAIT_TIMEOUT);  // ended, stop not set
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(worker, &code));
  EXPECT_EQ(code, 7u);
  for (HANDLE h : either) CloseHandle(h);
  CloseHandle(go);
}

// Single waits, wait-all and wait-any on two mutexes at once: the counters are plain, so a
// broken exclusion shows as a lost update (and as a race under ThreadSanitizer).
TEST(Wait, MutexesExcludeUnderContention) {
  HANDLE m1 = CreateMutexW(nullptr, FALSE, nullptr);
  HANDLE m2 = CreateMutexW(nullptr, FALSE, nullptr);
  long a = 0, b = 0;
  constexpr int kThreads = 4, kRounds = 3000;
  // Atomic twins of the plain counters. They are right whether or not the mutexes exclude, so a
  // difference at the end means that an update to a or b was lost.
  std::atomic<long> expectA{0}, expectB{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const HANDLE both[] = {m1, m2};
      const HANDLE reversed[] = {m2, m1};
      for (int i = 0; i < kRounds; ++i) {
        // Offset by the thread number, so different kinds of wait meet: in round 0 the four
        // threads begin with cases 0, 1, 2 and 0.
        switch ((i + t) % 3) {
          case 0:
            // A failed ASSERT returns from this lambda only, so one thread stops early while the
            // others carry on.
            ASSERT_EQ(WaitForSingleObject(m1, kLong), WAIT_OBJECT_0);
            ++a;
            ++expectA;
            ReleaseMutex(m1);
            break;
          case 1:
            // Success means that both mutexes are held, so both counters may be changed. Each has
            // to be released on its own.
            ASSERT_EQ(WaitForMultipleObjects(2, both, TRUE, kLong), WAIT_OBJECT_0);
            ++a;
            ++b;
            ++expectA;
            ++expectB;
            ReleaseMutex(m2);
            ReleaseMutex(m1);
            break;
          default: {
            // The order is reversed, so index 0 means m2, which guards b, and index 1 means m1,
            // which guards a. When both are free the lower index wins and b is counted.
            const DWORD r = WaitForMultipleObjects(2, reversed, FALSE, kLong);
            // Lets just the two success values through; a timeout, a failure or an abandoned mutex
            // would be a larger number and must not be used as an index.
            ASSERT_LT(r, WAIT_OBJECT_0 + 2);
            if (r == WAIT_OBJECT_0) {
              ++b;
              ++expectB;
            } else {
              ++a;
              ++expectA;
            }
            // WAIT_OBJECT_0 is 0, so the result is itself the index of the mutex that was taken.
            ReleaseMutex(reversed[r]);
          }
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(a, expectA.load());
  EXPECT_EQ(b, expectB.load());
  CloseHandle(m1);
  CloseHandle(m2);
}

// Producer and consumer on a bounded semaphore, and a ping-pong of two auto-reset events: a lost
// wake-up shows as a wait that times out.
TEST(Wait, NoWakeUpIsLostOnStreamingPaths) {
  constexpr int kItems = 20000;
  // Room for 64 items, far fewer than the 20000 sent, so a producer that runs ahead is refused and
  // the full case can be exercised too.
  HANDLE items = CreateSemaphoreW(nullptr, 0, 64, nullptr);
  std::thread producer([&] {
    // The counter moves only after an accepted release, so exactly kItems are delivered however
    // often the semaphore was full.
    for (int i = 0; i < kItems;) {
      if (ReleaseSemaphore(items, 1, nullptr)) {
        ++i;
      } else {
        ASSERT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
        // Full is the one failure allowed here; giving up the time slice lets the consumer make
        // room.
        Sleep(0);
      }
    }
  });
  int taken = 0;
  // Stops at the first wait that fails, and taken then tells how many items had arrived.
  for (; taken < kItems; ++taken) {
    if (WaitForSingleObject(items, kLong) != WAIT_OBJECT_0) break;
  }
  producer.join();
  EXPECT_EQ(taken, kItems);
  // As many were taken as were released, so nothing may be left over.
  EXPECT_EQ(WaitForSingleObject(items, 0), WAIT_TIMEOUT);

  constexpr int kRounds = 5000;
  HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::thread partner([&] {
    const HANDLE wait[] = {ping};
    for (int i = 0; i < kRounds; ++i) {
      // This side uses the multiple wait with one handle and the other side the single wait, so
      // the wake-ups pass through both calls.
      ASSERT_EQ(WaitForMultipleObjects(1, wait, FALSE, kLong), WAIT_OBJECT_0);
      SetEvent(pong);
    }
  });
  int rounds = 0;
  for (; rounds < kRounds; ++rounds) {
    // The next ping is set only after the pong has come back, so the previous one has been
    // consumed. Two sets in a row would merge into one on an auto-reset event and a round would go
    // missing.
    SetEvent(ping);
    if (WaitForSingleObject(pong, kLong) != WAIT_OBJECT_0) break;
  }
  partner.join();
  EXPECT_EQ(rounds, kRounds);
  for (HANDLE h : {items, ping, pong}) CloseHandle(h);
}

}  // namespace
