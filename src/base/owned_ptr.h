// An owning pointer whose deleter is fixed where the object is handed over, so the device
// record can hold workers of every family while the core sees none of their types.
// The core frees what a slot holds (on refill) without knowing TADCWorker & co.
#pragma once

#include <utility>

namespace travix {

template <class T>
class TOwnedPtr {
 public:
  constexpr TOwnedPtr() = default;
  TOwnedPtr(const TOwnedPtr&) = delete;
  TOwnedPtr& operator=(const TOwnedPtr&) = delete;
  TOwnedPtr(TOwnedPtr&& other) noexcept
      : pObject(std::exchange(other.pObject, nullptr)), deleter(other.deleter) {}
  // Frees what this holder had, as Reset does, then takes the other's object.
  TOwnedPtr& operator=(TOwnedPtr&& other) noexcept {
    if (this != &other) {
      Free();
      pObject = std::exchange(other.pObject, nullptr);
      deleter = other.deleter;
    }
    return *this;
  }
  // Not freed by the destructor: static destruction joins no thread. The export that ends a
  // feature, a refill of the slot or the DLL's unload (LibraryUnload) frees what is held here.
  ~TOwnedPtr() = default;

  // Takes ownership; the previous object, if any, is freed first. Instantiated in family code,
  // where T is complete.
  void Reset(T* object) {
    Free();
    pObject = object;
    if (object) deleter = [](void* p) { delete static_cast<T*>(p); };
  }
  // Frees the object (for a thread object: asks it to end and joins it first, through its
  // destructor) and leaves none.
  void Free() {
    T* object = std::exchange(pObject, nullptr);
    if (object) deleter(object);
  }
  // Moves the object, with its deleter, out of this holder (to be freed elsewhere).
  TOwnedPtr Take() { return TOwnedPtr(std::move(*this)); }
  // Gives the object up without freeing it.
  T* Release() { return std::exchange(pObject, nullptr); }

  T* Get() const { return pObject; }
  T* operator->() const { return pObject; }
  explicit operator bool() const { return pObject != nullptr; }

 private:
  T* pObject = nullptr;
  void (*deleter)(void*) = nullptr;
};

}  // namespace travix
