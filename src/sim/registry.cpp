/*
 * Keeps the attached devices in one list behind a mutex, in a registry made on first use.
 * Attaching appends under a rising id, so the list stays sorted and FindDevice can search it by
 * halves; unplugged devices stay listed but are passed over by the plugged lookups. Reenumerate
 * takes the registry's mutex while its caller holds a device's, so ResetDevices locks devices only
 * after releasing the registry, or the two could deadlock.
 */
#include "sim/registry.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "usbhost/interface_guids.h"
#include "os/thread/mutex.h"

namespace travix::sim {

namespace {

struct TRegistry {
  TMutex Mutex;
  std::atomic<uint64_t> Resets{0};
  uint32_t NextId = 1;
  std::vector<TDeviceRef> Devices;  // ascending ids = attach order
  std::atomic<bool> bListed{true};
};

// Not a static object: handles may outlive static destruction. Freed only by the DLL's unload.
constinit std::atomic<TRegistry*> gRegistry{nullptr};

TRegistry& Registry() {
  TRegistry* registry = gRegistry.load(std::memory_order_acquire);
  if (registry) return *registry;
  auto* made = new TRegistry;
  // Several threads may get here at once, but one pointer wins. A failed exchange loads the winner
  // into `registry`, which is then returned.
  if (gRegistry.compare_exchange_strong(registry, made, std::memory_order_acq_rel)) return *made;
  delete made;  // another thread made it first
  return *registry;
}

bool SamePath(const std::string& a, const char* b) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  size_t i = 0;
  // Testing b's terminator first keeps a shorter b from being read past its end; the return below
  // rejects a longer one.
  for (; i < a.size(); ++i)
    if (b[i] == 0 || lower(a[i]) != lower(b[i])) return false;
  return b[i] == 0;
}

}  // namespace

uint32_t AttachDevice(uint32_t productId, uint32_t driverPath, uint64_t serialNumber, const char* name,
                      uint32_t* id) {
  if (productId > 0xFFFF || driverPath > static_cast<uint32_t>(TDriverPath::dpLoader)) return ERROR_INVALID_PARAMETER;
  if (name && std::strlen(name) > kMaxNameLength) return ERROR_INVALID_PARAMETER;
  TRegistry& registry = Registry();
  std::lock_guard lock(registry.Mutex);
  auto device = std::make_shared<TSimDevice>(registry.NextId, static_cast<uint16_t>(productId),
                                             static_cast<TDriverPath>(driverPath), serialNumber, name);
  registry.Devices.push_back(std::move(device));
  *id = registry.NextId++;
  return 0;
}

uint32_t AttachMadeDevice(const std::function<TDeviceRef(uint32_t id)>& make) {
  TRegistry& registry = Registry();
  std::lock_guard lock(registry.Mutex);
  uint32_t id = registry.NextId;
  // `make` runs under the registry's mutex, so no other attach can take the same id meanwhile. If
  // it throws, the id is not used up.
  registry.Devices.push_back(make(id));
  ++registry.NextId;
  return id;
}

uint32_t Reenumerate(TSimDevice& device, TDeviceRef (*makeSuccessor)(TSimDevice& device, uint32_t id)) {
  TRegistry& registry = Registry();
  std::lock_guard lock(registry.Mutex);
  uint32_t id = registry.NextId++;
  // The successor is made while the old device is still plugged in. Both steps share one lock, so
  // a path lookup or listing cannot fall between them.
  registry.Devices.push_back(makeSuccessor(device, id));
  device.Unplug();
  return id;
}

TDeviceRef FindDevice(uint32_t id) {
  TRegistry& registry = Registry();
  std::lock_guard lock(registry.Mutex);
  auto it = std::lower_bound(registry.Devices.begin(), registry.Devices.end(), id,
                             [](const TDeviceRef& device, uint32_t wanted) { return device->Id < wanted; });
  // The search stops at the first id not below the wanted one. After a reset the list may start at
  // 4, and asking for 2 lands there, hence the equality test.
  return it != registry.Devices.end() && (*it)->Id == id ? *it : nullptr;
}

TDeviceRef FindPluggedDevice(uint32_t id) {
  TDeviceRef device = FindDevice(id);
  return device && !device->IsUnplugged() ? device : nullptr;
}

TDeviceRef FindPluggedDevice(const char* path) {
  TRegistry& registry = Registry();
  std::lock_guard lock(registry.Mutex);
  if (!registry.bListed.load()) return nullptr;
  for (const TDeviceRef& device : registry.Devices)
    if (!device->IsUnplugged() && SamePath(device->Path, path)) return device;
  return nullptr;
}

void ListPluggedPaths(const GUID& interfaceClass, std::vector<std::string>& paths) {
  TRegistry& registry = Registry();
  std::lock_guard lock(registry.Mutex);
  if (!registry.bListed.load()) return;
  for (const TDeviceRef& device : registry.Devices)
    if (!device->IsUnplugged() && SameGuid(device->InterfaceClass, interfaceClass)) paths.push_back(device->Path);
}

void ResetDevices() {
  ResetClock();
  std::vector<TDeviceRef> dropped;
  {
    TRegistry& registry = Registry();
    std::lock_guard lock(registry.Mutex);
    // Lookups miss from here on. NextId is left alone, so an old id cannot come to name a new
    // device.
    dropped.swap(registry.Devices);
    registry.Resets.fetch_add(1, std::memory_order_release);  // after the ids are gone
  }
  for (const TDeviceRef& device : dropped) {
    device->Unplug();
    // A handle may keep the device alive after this, so its log and faults are cleared here under
    // its own mutex, not left to its destruction.
    std::lock_guard lock(device->Mutex);
    device->Log.Clear();
    device->Faults.Clear();
  }
}  // devices no handle holds are freed here, outside the registry's lock

// No other thread may still be using the registry, since Registry() hands out a plain reference.
// One made later starts again at id 1 with listing on.
void FreeRegistry() {
  ResetDevices();
  delete gRegistry.exchange(nullptr, std::memory_order_acq_rel);
}

void SetListedBySimProvider(bool listed) { Registry().bListed.store(listed); }

uint64_t ResetCount() { return Registry().Resets.load(std::memory_order_acquire); }

}  // namespace travix::sim
