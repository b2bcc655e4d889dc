// The worker thread base.
#include "os/thread/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// In milliseconds. Bounds the waits that should succeed, so a missing signal shows as a failed
// expectation instead of a hung run.
constexpr DWORD kLong = 10000;

// A worker whose Execute runs a given body; it joins in its own destructor, before the body
// (a member of the derived class) goes away, as every worker must.
class Worker : public travix::TThread {
 public:
  // The runs counter is optional and not owned: it must outlive the worker, whose thread
  // increments it.
  explicit Worker(std::function<DWORD(Worker&)> body, std::atomic<int>* runs = nullptr)
      : body_(std::move(body)), runs_(runs) {}
  ~Worker() override {
    // The flag must be raised before the join. A body such as UntilTerminated returns only once it
    // sees the flag, so waiting first would hang.
    Terminate();
    WaitFor();
  }
  using TThread::Terminated;

 protected:
  void Execute() override {
    // Counted before the body, so an entry shows even when the body throws. The body's result
    // becomes the code that WaitFor and ExitCode give.
    if (runs_ != nullptr) ++*runs_;
    ReturnValue = body_(*this);
  }

 private:
  std::function<DWORD(Worker&)> body_;
  std::atomic<int>* runs_;
};

// The 9 tells a body that ran to its end from a worker that was never started, whose code is 0.
DWORD UntilTerminated(Worker& w) {
  while (!w.Terminated()) Sleep(1);
  return 9;
}

TEST(TThread, RunsExecuteOnceAfterStart) {
  std::atomic<int> runs{0};
  DWORD idInside = 0;
  Worker w(
      [&](Worker&) {
        idInside = GetCurrentThreadId();
        return DWORD{5};
      },
      &runs);
  EXPECT_EQ(w.ExitCode(), STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(w.Handle(), 30), WAIT_TIMEOUT);  // created suspended
  EXPECT_EQ(runs.load(), 0);
  w.Start();
  // A second Start changes nothing: runs is still 1 below.
  w.Start();
  EXPECT_EQ(w.WaitFor(), 5u);
  EXPECT_EQ(w.WaitFor(), 5u);
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(w.ExitCode(), 5u);
  EXPECT_NE(w.ThreadID(), 0u);
  // idInside is a plain variable, read only after WaitFor has returned and the thread's write is
  // finished.
  EXPECT_EQ(idInside, w.ThreadID());
}

TEST(TThread, RunsUntilAskedToTerminate) {
  Worker w(UntilTerminated);
  w.Start();
  EXPECT_FALSE(w.Terminated());
  EXPECT_EQ(WaitForSingleObject(w.Handle(), 30), WAIT_TIMEOUT);
  EXPECT_EQ(w.ExitCode(), STILL_ACTIVE);
  w.Terminate();
  EXPECT_TRUE(w.Terminated());
  EXPECT_EQ(w.WaitFor(), 9u);
}

TEST(TThread, EscapingExceptionGivesInternalError) {
  Worker w([](Worker&) -> DWORD { throw std::runtime_error("boom"); });
  w.Start();
  EXPECT_EQ(w.WaitFor(), ERROR_INTERNAL_ERROR);
}

TEST(TThread, NeverStartedThreadEndsWithoutRunning) {
  std::atomic<int> runs{0};
  { Worker destroyedUnstarted(UntilTerminated, &runs); }  // must not hang

  Worker w(UntilTerminated, &runs);
  // Waiting for a worker that was never started ends it with 0 instead of blocking.
  EXPECT_EQ(w.WaitFor(), 0u);
  EXPECT_EQ(WaitForSingleObject(w.Handle(), 0), WAIT_OBJECT_0);
  w.Start();  // too late: does nothing
  EXPECT_EQ(w.WaitFor(), 0u);
  EXPECT_EQ(runs.load(), 0);
}

TEST(TThread, HandleWaitsTogetherWithAnEvent) {
  // Manual-reset, so it stays set after a wait has seen it. Without the ResetEvent below, the
  // second wait could return for the event before the thread had ended.
  HANDLE wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Worker w(UntilTerminated);
  w.Start();
  const HANDLE either[] = {w.Handle(), wake};
  SetEvent(wake);
  EXPECT_EQ(WaitForMultipleObjects(2, either, FALSE, kLong), WAIT_OBJECT_0 + 1);
  ResetEvent(wake);
  w.Terminate();
  EXPECT_EQ(WaitForMultipleObjects(2, either, FALSE, kLong), WAIT_OBJECT_0);
  CloseHandle(wake);
}

TEST(TThread, SeveralThreadsMayWaitForIt) {
  Worker w(UntilTerminated);
  w.Start();
  std::vector<DWORD> codes(3, 0);
  std::vector<std::thread> waiters;
  // Each waiter writes its own element of a vector sized beforehand, so the writes need no lock
  // and the references stay valid.
  for (auto& code : codes) waiters.emplace_back([&] { code = w.WaitFor(); });
  Sleep(10);
  w.Terminate();
  for (auto& t : waiters) t.join();
  for (DWORD code : codes) EXPECT_EQ(code, 9u);
}

TEST(TThread, PriorityIsKeptAndInvalidLevelsRefused) {
  Worker w(UntilTerminated);
  EXPECT_EQ(w.Priority(), THREAD_PRIORITY_NORMAL);
  // Set before Start, so the read after it shows that the level carries over into the running
  // thread.
  EXPECT_TRUE(w.SetPriority(THREAD_PRIORITY_TIME_CRITICAL));  // best effort, never an error
  w.Start();
  EXPECT_EQ(w.Priority(), THREAD_PRIORITY_TIME_CRITICAL);
  EXPECT_FALSE(w.SetPriority(7));
  EXPECT_EQ(w.Priority(), THREAD_PRIORITY_TIME_CRITICAL);
  EXPECT_TRUE(w.SetPriority(THREAD_PRIORITY_BELOW_NORMAL));
  EXPECT_EQ(w.Priority(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace
