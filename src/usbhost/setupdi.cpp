// The SetupAPI subset: an information set is a snapshot of the interface paths of one class,
// taken from every provider when the set is made.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/never_destroyed.h"
#include "usbhost/provider.h"
#include "usbhost/usbhost.h"
#include "os/thread/mutex.h"

namespace travix::usbhost {

namespace {

// The position of a path in the vector is its member index, so paths stays unchanged once the set
// is published in the list.
struct TDeviceInfoSet {
  GUID classGuid;
  std::vector<std::string> paths;
};

// Live sets, so that a stale or foreign HDEVINFO fails with 6 instead of being dereferenced.
struct TSetList {
  TMutex mutex;
  std::vector<TDeviceInfoSet*> sets;
};

TSetList& Sets() {
  return NeverDestroyed<TSetList>();  // sets may be destroyed during exit
}

// Compares pointer values only, so a handle that was already destroyed is never read. The caller
// holds the list's mutex for the lookup and for as long as it uses the result, because a destroy
// on another thread deletes the set.
TDeviceInfoSet* FindSet(TSetList& list, HDEVINFO set) {
  auto it = std::find(list.sets.begin(), list.sets.end(), static_cast<TDeviceInfoSet*>(set));
  return it == list.sets.end() ? nullptr : *it;
}

bool SameClass(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

}  // namespace

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR, HWND, DWORD flags) {
  // The flags must be exactly 0x12, both bits together; either bit alone or an extra one is
  // refused.
  if (!classGuid || flags != (TRAVIX_DIGCF_PRESENT | TRAVIX_DIGCF_DEVICEINTERFACE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto* set = new TDeviceInfoSet{*classGuid, {}};
  size_t count = 0;
  IDeviceProvider* const* providers = Providers(&count);
  // The set is not in the list yet, so no other thread can reach it and the providers fill it
  // without the list's mutex being held.
  for (size_t i = 0; i < count; ++i) providers[i]->ListInterfacePaths(*classGuid, set->paths);
  TSetList& list = Sets();
  std::lock_guard lock(list.mutex);
  list.sets.push_back(set);
  return set;
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, void*, const GUID* classGuid, DWORD memberIndex,
                                 SP_DEVICE_INTERFACE_DATA* interfaceData) {
  TSetList& list = Sets();
  std::lock_guard lock(list.mutex);
  TDeviceInfoSet* info = FindSet(list, set);
  if (!info) return Fail(ERROR_INVALID_HANDLE);
  if (!classGuid || !interfaceData) return Fail(ERROR_INVALID_PARAMETER);
  if (interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
  // Another class than the set's ends the enumeration just as an index past the end does. With two
  // paths, indexes 0 and 1 succeed and 2 gives ERROR_NO_MORE_ITEMS, which is how a caller's loop
  // stops.
  if (!SameClass(*classGuid, info->classGuid) || memberIndex >= info->paths.size())
    return Fail(ERROR_NO_MORE_ITEMS);
  interfaceData->InterfaceClassGuid = info->classGuid;
  interfaceData->Flags = 1;  // SPINT_ACTIVE
  // The index travels in the caller's structure, and SetupDiGetDeviceInterfaceDetailA uses it to
  // find the path again.
  interfaceData->Reserved = memberIndex;
  return TRUE;
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD detailSize,
                                      PDWORD requiredSize, void*) {
  TSetList& list = Sets();
  std::lock_guard lock(list.mutex);
  TDeviceInfoSet* info = FindSet(list, set);
  if (!info) return Fail(ERROR_INVALID_HANDLE);
  if (!interfaceData) return Fail(ERROR_INVALID_PARAMETER);
  if (interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
  // The index comes back through the caller's memory, so its range is checked again before it is
  // used on the vector.
  if (interfaceData->Reserved >= info->paths.size()) return Fail(ERROR_INVALID_PARAMETER);
  // cbSize is the size of the declared structure, not of the buffer, which detailSize gives.
  // Without a buffer, detailSize has to be 0.
  if (detail ? detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) : detailSize != 0)
    return Fail(ERROR_INVALID_USER_BUFFER);
  const std::string& path = info->paths[interfaceData->Reserved];
  constexpr size_t kPathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
  // Counts from the offset of DevicePath, not from the structure's size, which includes padding. A
  // path of 30 characters needs 4 + 30 + 1 = 35 bytes.
  DWORD needed = static_cast<DWORD>(kPathOffset + path.size() + 1);
  // Stored before the size check, so that a sizing call gets the number along with its
  // ERROR_INSUFFICIENT_BUFFER.
  if (requiredSize) *requiredSize = needed;
  if (!detail || detailSize < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  // The caller's buffer runs past the declared one-character array.
  std::memcpy(reinterpret_cast<char*>(detail) + kPathOffset, path.c_str(), path.size() + 1);
  return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
  TSetList& list = Sets();
  TDeviceInfoSet* info = nullptr;
  {
    std::lock_guard lock(list.mutex);
    info = FindSet(list, set);
    if (!info) return Fail(ERROR_INVALID_HANDLE);
    list.sets.erase(std::find(list.sets.begin(), list.sets.end(), info));
    // Erasing keeps the vector's capacity; swapping with an empty temporary gives the memory back.
    if (list.sets.empty()) std::vector<TDeviceInfoSet*>().swap(list.sets);  // nothing left for an unload to lose
  }
  // Every user of a set holds the mutex while it works, so once the set is off the list nobody can
  // still be reading it. A second destroy of the same handle finds nothing and fails with
  // ERROR_INVALID_HANDLE.
  delete info;
  return TRUE;
}

}  // namespace travix::usbhost
