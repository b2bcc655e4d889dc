// Running a function on a thread made by CreateThread, for tests of the platform layer.
#pragma once

#include <functional>
#include <memory>

#include "os/win32.h"

namespace travix::test {

// "Forever" for waits that must succeed.
constexpr DWORD kLong = 10000;

// Runs fn on a new thread; the handle is the caller's to close.
inline HANDLE Spawn(std::function<DWORD()> fn, DWORD flags = 0, DWORD* id = nullptr) {
  auto* body = new std::function<DWORD()>(std::move(fn));
  HANDLE h = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        std::unique_ptr<std::function<DWORD()>> f(static_cast<std::function<DWORD()>*>(p));
        return (*f)();
      },
      body, flags, id);
  if (h == nullptr) delete body;
  return h;
}

}  // namespace travix::test
