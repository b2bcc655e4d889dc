// Per-thread resources of the library (a thread's transfer event, its kept buffers), released
// when the thread ends.
//
// On Windows a thread_local with a destructor makes the C++ runtime hold a reference on the DLL
// until that thread ends: the DLL could then never unload while the thread that called it lives.
// Per-thread resources are registered here instead and released from a TLS callback as the
// thread ends; when the DLL unloads, those of every thread are released. Elsewhere one
// thread_local guard releases them as the thread ends. The library keeps no thread_local of its
// own on Windows: per-thread values go through TThreadKey below.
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

#include <atomic>
#include <memory>

namespace travix {

// The place of one kind of per-thread value, declared `constinit` at namespace or function
// scope: every thread has its own value there, null until it sets one. Each thread's values
// live in its record of registrations, reached through one system TLS slot on Windows: a
// thread_local there is emulated through winpthreads, which keeps a record with two handles for
// every thread that touches one and cannot free those of threads still running when the DLL
// unloads.
class TThreadKey {
 public:
  static constexpr unsigned kMax = 16;  // keys in the whole library
  constexpr TThreadKey() = default;
  unsigned Index() {  // assigned on first use; throws std::length_error past kMax
    const unsigned index = index_.load(std::memory_order_acquire);
    return index ? index - 1 : Assign();
  }

 private:
  unsigned Assign();
  std::atomic<unsigned> index_{0};  // the index + 1; 0 until assigned
};

// The calling thread's value for `key`, nullptr when it has none.
void* ThreadValue(TThreadKey& key);
// Sets the calling thread's value; release(value) runs once, when the thread ends or the library
// unloads. Throws std::bad_alloc when no record can be made (nothing is then set).
void SetThreadValue(TThreadKey& key, void* value, TThreadExitFn release);

// The calling thread's T, made on its first use and deleted as the thread ends.
template <class T>
T& PerThread(TThreadKey& key) {
  if (void* value = ThreadValue(key)) return *static_cast<T*>(value);
  auto object = std::make_unique<T>();
  SetThreadValue(key, object.get(), [](void* data) { delete static_cast<T*>(data); });
  return *object.release();
}

}  // namespace travix
