// An object made on first use and never destroyed, for what other objects' destructors may
// still reach during static destruction. It lives in the module's static storage rather than on
// the heap, so that unloading the DLL leaves nothing of it behind.
#pragma once

#include <new>

namespace travix {

template <class T>
T& NeverDestroyed() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* const object = new (storage) T();
  return *object;
}

}  // namespace travix
