#include "usbhost/handle_table.h"
#include "os/thread/mutex.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace travix::usbhost {

namespace {

// A handle value is generation << 12 | entry index, kept within 31 bits: it fits the 32-bit
// handles of x86 builds (and the 32 bits GetDeviceHandle hands out), is never 0 (generations
// start at 1) and never INVALID_HANDLE_VALUE. Entries are reused round-robin, so a stale value
// would only name a live handle again after 2^19 reuses of its entry.
constexpr uint32_t kIndexBits = 12;
constexpr uint32_t kEntryCount = 1u << kIndexBits;
constexpr uint32_t kGenerationMask = (1u << 19) - 1;

// Entry state: generation in the high word; kInUse while the entry belongs to a handle (live
// or waiting for its last user), kLive until the value is closed; the rest counts calls using it.
constexpr uint64_t kInUse = 1ull << 31;
constexpr uint64_t kLive = 1ull << 30;
constexpr uint64_t kUseMask = kLive - 1;

}  // namespace

struct THandleEntry {
  std::atomic<uint64_t> state{0};
  IDeviceProvider* provider = nullptr;
  TProviderHandle* handle = nullptr;
  THandleKind kind = THandleKind::hkFile;
};

namespace {

constinit THandleEntry gEntries[kEntryCount];
constinit TMutex gAllocMutex;  // opens and closes only, never a transfer
constinit uint32_t gNextEntry = 0;

void FreeEntry(THandleEntry& entry, uint64_t state) {
  IDeviceProvider* provider = entry.provider;
  TProviderHandle* handle = entry.handle;
  provider->Close(handle);
  entry.provider = nullptr;
  entry.handle = nullptr;
  entry.state.store(state & ~(kInUse | kLive | kUseMask), std::memory_order_release);
}

void ReleaseEntry(THandleEntry& entry) {
  uint64_t state = entry.state.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if ((state & (kLive | kUseMask)) == 0) FreeEntry(entry, state);
}

THandleEntry* AcquireEntry(void* value, THandleKind kind) {
  uintptr_t bits = reinterpret_cast<uintptr_t>(value);
  if (bits > 0x7FFFFFFFu) return nullptr;
  uint64_t generation = bits >> kIndexBits;
  if (generation == 0) return nullptr;
  THandleEntry& entry = gEntries[bits & (kEntryCount - 1)];
  uint64_t state = entry.state.load(std::memory_order_acquire);
  do {
    if ((state >> 32) != generation || !(state & kLive) || (state & kUseMask) == kUseMask) return nullptr;
  } while (!entry.state.compare_exchange_weak(state, state + 1, std::memory_order_acquire));
  if (entry.kind != kind) {
    ReleaseEntry(entry);
    return nullptr;
  }
  return &entry;
}

}  // namespace

THandleUse::THandleUse(void* value, THandleKind kind) : pEntry(AcquireEntry(value, kind)) {}

THandleUse::~THandleUse() {
  if (pEntry) ReleaseEntry(*pEntry);
}

IDeviceProvider* THandleUse::Provider() const { return pEntry->provider; }
TProviderHandle* THandleUse::Handle() const { return pEntry->handle; }

void* RegisterHandle(IDeviceProvider* provider, TProviderHandle* handle, THandleKind kind) {
  std::lock_guard lock(gAllocMutex);
  for (uint32_t n = 0; n < kEntryCount; ++n) {
    uint32_t index = (gNextEntry + n) % kEntryCount;
    THandleEntry& entry = gEntries[index];
    uint64_t state = entry.state.load(std::memory_order_acquire);
    if (state & kInUse) continue;
    uint64_t generation = ((state >> 32) + 1) & kGenerationMask;
    if (generation == 0) generation = 1;
    entry.provider = provider;
    entry.handle = handle;
    entry.kind = kind;
    entry.state.store(generation << 32 | kInUse | kLive, std::memory_order_release);
    gNextEntry = index + 1;
    return reinterpret_cast<void*>(static_cast<uintptr_t>(generation << kIndexBits | index));
  }
  return nullptr;
}

bool UnregisterHandle(void* value, THandleKind kind) {
  THandleEntry* entry = AcquireEntry(value, kind);
  if (!entry) return false;
  uint64_t state = entry->state.load(std::memory_order_relaxed);
  bool closed = false;
  while (state & kLive) {
    if (entry->state.compare_exchange_weak(state, state & ~kLive, std::memory_order_acq_rel)) {
      closed = true;
      break;
    }
  }
  // Transfers still running on the handle end now, as a driver ends them when its file closes.
  if (closed) entry->provider->CancelTransfers(entry->handle);
  ReleaseEntry(*entry);  // frees it now unless another call still uses it
  return closed;
}

}  // namespace travix::usbhost
