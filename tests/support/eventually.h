// Polls a condition until it holds (true) or `seconds` of real time pass (false): for what
// another thread does, on a machine that may be loaded.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace travix::test {

inline bool Eventually(const std::function<bool()>& condition, int seconds = 10) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace travix::test
