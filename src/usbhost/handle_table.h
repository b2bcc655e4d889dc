// The usb host's handle values for device files and WinUSB interfaces. Each value names an
// entry of a fixed table that holds (provider, provider handle). The table is what makes a
// close that races with a call on the same handle safe: a call pins the entry with a use
// count, and the provider's handle is freed by whoever drops the last use after the close.
// Lookups take no lock and allocate nothing; they run on every USB request.
#pragma once

#include "usbhost/provider.h"

namespace travix::usbhost {

struct THandleEntry;

enum class THandleKind : uint8_t { hkFile = 1, hkInterface = 2 };

// A pinned handle: valid while the object lives, even if another thread closes the value.
class THandleUse {
 public:
  THandleUse(void* value, THandleKind kind);
  ~THandleUse();
  THandleUse(const THandleUse&) = delete;
  THandleUse& operator=(const THandleUse&) = delete;

  explicit operator bool() const { return pEntry != nullptr; }
  IDeviceProvider* Provider() const;
  TProviderHandle* Handle() const;

 private:
  THandleEntry* pEntry = nullptr;
};

// Gives a new handle value for a provider handle, or null when the table is full (the caller
// then closes the provider handle itself).
void* RegisterHandle(IDeviceProvider* provider, TProviderHandle* handle, THandleKind kind);

// Ends a handle value: false (the caller reports 6) when the value is not a live handle of
// this kind. The provider handle is freed now, or by the last call still using it.
bool UnregisterHandle(void* value, THandleKind kind);

}  // namespace travix::usbhost
