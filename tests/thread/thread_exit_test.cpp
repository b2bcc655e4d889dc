// Per-thread resources: released as their thread ends, each once, and only their own thread's.
#include "os/thread/thread_exit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

std::atomic<int> gRuns{0};
void CountRun(void* data) {
  ++gRuns;
  ++*static_cast<std::atomic<int>*>(data);
}

TEST(ThreadExitTest, RegistrationsRunOnceWhenTheirThreadEndsAndOnlyTheirs) {
  std::atomic<int> first{0}, second{0}, other{0};
  gRuns = 0;
  std::atomic<bool> registered{false}, release{false};
  std::thread bystander([&] {
    travix::AtThreadExit(CountRun, &other);
    registered = true;
    while (!release) std::this_thread::yield();
  });
  while (!registered) std::this_thread::yield();
  std::thread worker([&] {
    travix::AtThreadExit(CountRun, &first);
    travix::AtThreadExit(CountRun, &second);
    EXPECT_EQ(first + second, 0);  // nothing runs while the thread lives
  });
  worker.join();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(other, 0);  // another thread's registrations wait for that thread
  release = true;
  bystander.join();
  EXPECT_EQ(other, 1);
  EXPECT_EQ(gRuns, 3);
}

struct TCounted {
  static inline std::atomic<int> Live{0};
  TCounted() { ++Live; }
  ~TCounted() { --Live; }
};

TEST(ThreadExitTest, PerThreadObjectIsTheThreadsOwnAndGoesWithIt) {
  constinit static travix::TThreadKey key;
  std::vector<std::thread> threads;
  std::vector<TCounted*> seen(4);
  std::atomic<int> made{0};
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      TCounted& object = travix::PerThread<TCounted>(key);
      EXPECT_EQ(&object, &travix::PerThread<TCounted>(key));  // made once per thread
      seen[i] = &object;
      ++made;
      while (made < 4) std::this_thread::yield();  // all four live at once
    });
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) EXPECT_NE(seen[i], seen[j]);
  EXPECT_EQ(TCounted::Live, 0);  // every thread's object was deleted as it ended
}

}  // namespace
