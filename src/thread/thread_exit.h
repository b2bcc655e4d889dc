// Per-thread resources of the library (a thread's transfer event, its kept buffers), released
// when the thread ends.
//
// On Windows a thread_local with a destructor makes the C++ runtime hold a reference on the DLL
// until that thread ends: the DLL could then never unload while the thread that called it lives.
// Per-thread resources are registered here instead and released from a TLS callback as the
// thread ends; when the DLL unloads, those of every thread are released. Elsewhere one
// thread_local guard releases them as the thread ends.
#pragma once

namespace travix {

using TThreadExitFn = void (*)(void* data);

// fn(data) runs once, when the calling thread ends or the library unloads, whichever is first.
// Throws std::bad_alloc when no record can be made (nothing is then registered).
void AtThreadExit(TThreadExitFn fn, void* data);

// Runs and forgets the calling thread's registrations (the thread ends).
void RunThreadExits();

// Runs and forgets every thread's registrations (the library unloads).
void RunAllThreadExits();

}  // namespace travix

#include <memory>

namespace travix {

// The calling thread's T, made on its first use and deleted through AtThreadExit. `slot` is the
// caller's `constinit thread_local T*`, which has no destructor of its own.
template <class T>
T& PerThread(T*& slot) {
  if (!slot) {
    auto object = std::make_unique<T>();
    AtThreadExit([](void* data) { delete static_cast<T*>(data); }, object.get());
    slot = object.release();
  }
  return *slot;
}

}  // namespace travix
