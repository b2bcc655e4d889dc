// A slot's share of an object that calls may go on using after the slot lets it go: a reader
// takes its own reference (Share) under the slot's lock and uses the object outside it, so
// whoever removes the object from the slot never frees it under a reader's feet.
#pragma once

#include <memory>
#include <utility>

namespace travix {

template <class T>
class TSharedOwned {
 public:
  // Takes ownership; instantiated in family code, where T is complete.
  void Reset(T* object) { pObject.reset(object); }
  void Reset(std::shared_ptr<T> object) { pObject = std::move(object); }
  // Drops the slot's reference; the object goes with the last one.
  void Free() { pObject.reset(); }
  // Removes the object from the slot and hands over the slot's reference.
  std::shared_ptr<T> Take() { return std::exchange(pObject, nullptr); }
  std::shared_ptr<T> Share() const { return pObject; }

  T* Get() const { return pObject.get(); }
  T* operator->() const { return pObject.get(); }
  explicit operator bool() const { return pObject != nullptr; }

 private:
  std::shared_ptr<T> pObject;
};

}  // namespace travix
