// The library's locks, condition variable and function-local statics, as the workers rely on
// them (on Windows they are the library's own, on SRW locks; elsewhere the standard ones).
#include "os/thread/mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using travix::TCondition;
using travix::TMutex;
using travix::TRecursiveMutex;

bool TryOnAnotherThread(auto& mutex) {
  bool got = false;
  std::thread([&] {
    got = mutex.try_lock();
    if (got) mutex.unlock();
  }).join();
  return got;
}

TEST(MutexTest, ExcludesOtherThreadsUntilUnlocked) {
  TMutex mutex;
  mutex.lock();
  EXPECT_FALSE(TryOnAnotherThread(mutex));
  mutex.unlock();
  EXPECT_TRUE(TryOnAnotherThread(mutex));
}

TEST(MutexTest, RecursiveMutexNestsForItsOwnerOnly) {
  TRecursiveMutex mutex;
  mutex.lock();
  EXPECT_TRUE(mutex.try_lock());  // the owner again
  mutex.lock();
  mutex.unlock();
  mutex.unlock();
  EXPECT_FALSE(TryOnAnotherThread(mutex));  // still held once
  mutex.unlock();
  EXPECT_TRUE(TryOnAnotherThread(mutex));
  EXPECT_TRUE(TryOnAnotherThread(mutex));  // the other thread's own unlock let it go
}

TEST(ConditionTest, WaitsEndByNotificationOrByTime) {
  TMutex mutex;
  TCondition condition;
  std::unique_lock lock(mutex);
  EXPECT_EQ(condition.wait_for(lock, 2ms), std::cv_status::timeout);
  EXPECT_EQ(condition.wait_for(lock, 1ns), std::cv_status::timeout);  // rounded up, not a spin
  EXPECT_EQ(condition.wait_until(lock, std::chrono::steady_clock::now() + 2ms), std::cv_status::timeout);
  EXPECT_TRUE(lock.owns_lock());

  bool ready = false;
  std::thread notifier([&] {
    std::lock_guard hold(mutex);  // only once the waiter has let go of the lock
    ready = true;
    condition.notify_all();
  });
  condition.wait(lock, [&] { return ready; });
  EXPECT_TRUE(ready);
  EXPECT_TRUE(lock.owns_lock());
  lock.unlock();
  notifier.join();
}

// A function-local static met by many threads at once is made once, and all get the same one;
// one whose initialisation throws is made again by the next caller.
std::atomic<int> gMade{0};
struct TSlowToMake {
  TSlowToMake() {
    ++gMade;
    std::this_thread::sleep_for(20ms);  // the others arrive while this one is being made
  }
};
const TSlowToMake* Shared() {
  static TSlowToMake made;
  return &made;
}

std::atomic<int> gAttempts{0};
struct TFailsFirst {
  TFailsFirst() {
    if (gAttempts++ == 0) throw std::runtime_error("first attempt");
  }
};
const TFailsFirst* Retried() {
  static TFailsFirst made;
  return &made;
}

TEST(StaticInitTest, OneInitialisationForManyThreadsAndARetryAfterAThrow) {
  std::vector<const TSlowToMake*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = Shared(); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(gMade, 1);
  for (const TSlowToMake* object : seen) EXPECT_EQ(object, seen[0]);

  EXPECT_THROW(Retried(), std::runtime_error);
  const TFailsFirst* made = nullptr;
  std::thread([&] { made = Retried(); }).join();  // another thread, not blocked by the failure
  EXPECT_NE(made, nullptr);
  EXPECT_EQ(Retried(), made);
  EXPECT_EQ(gAttempts, 2);
}

}  // namespace
