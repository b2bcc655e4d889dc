#include "usb_bridge.h"

#include <sys/prctl.h>
#include <umockdev.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "usbhost/libusb/device_paths.h"
#include "sim/registry.h"
#include "urb_device.h"

namespace travix::test {

namespace {

struct TBridged {
  unsigned Devnum = 0;
  std::string Devnode;
  std::string SysPath;
  std::unique_ptr<TUrbDevice> Urbs;  // kept after removal: libusb may still hold the node open
  UMockdevIoctlBase* Handler = nullptr;
  bool bRemoved = false;
};

struct TBridge {
  UMockdevTestbed* Testbed = nullptr;
  std::mutex Mutex;
  std::vector<std::unique_ptr<TBridged>> Devices;
  unsigned NextDevnum = 2;
};

TBridge& Bridge() {
  static TBridge* bridge = new TBridge;  // lives as long as the process, like libusb's context
  return *bridge;
}

// As the device's firmware describes itself, and one vendor interface with its bulk pipes.
std::vector<uint8_t> Descriptors(const sim::TSimDevice& device) {
  std::vector<uint8_t> bytes = {18, 1, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 64,
                                sim::kVendorId & 0xFF, sim::kVendorId >> 8,
                                uint8_t(device.ProductId), uint8_t(device.ProductId >> 8),
                                0x00, 0x01, 1, 2, 3, 1};
  auto endpoints = static_cast<uint8_t>(device.BulkEndpoints.size());
  uint16_t total = 9 + 9 + 7 * endpoints;
  std::vector<uint8_t> config = {9, 2, uint8_t(total), uint8_t(total >> 8), 1, 1, 0, 0x80, 50,
                                 9, 4, 0, 0, endpoints, 0xFF, 0xFF, 0xFF, 0};
  for (uint8_t address : device.BulkEndpoints) config.insert(config.end(), {7, 5, address, 2, 0x00, 0x02, 0});
  bytes.insert(bytes.end(), config.begin(), config.end());
  return bytes;
}

// umockdev 0.17 only marks the node (dev/.node) and leaves the file libusb opens to us: made
// by the device (a FIFO, see ready_node.h) in the directory made here.
std::string NodePath(TBridge& bridge, unsigned devnum) {
  gchar* root = umockdev_testbed_get_root_dir(bridge.Testbed);
  std::string dir = std::string(root) + "/dev/bus/usb/001";
  g_free(root);
  g_mkdir_with_parents(dir.c_str(), 0755);
  char node[64];
  std::snprintf(node, sizeof node, "/%03u", devnum);
  return dir + node;
}

gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer device) {
  return static_cast<TUrbDevice*>(device)->HandleIoctl(client);
}

// Bridge mutex held.
void Remove(TBridge& bridge, TBridged& bridged) {
  if (bridged.bRemoved) return;
  bridged.bRemoved = true;
  // umockdev sends no remove event of its own.
  umockdev_testbed_uevent(bridge.Testbed, bridged.SysPath.c_str(), "remove");
  bridged.Urbs->Unplug();
  umockdev_testbed_remove_device(bridge.Testbed, bridged.SysPath.c_str());
}

// Bridge mutex held. USB addresses run from 2 to 127 (1 is the root hub's) and libusb takes no
// other: a long run (a repeated suite) reuses those of devices that left, oldest first as the
// kernel does, so libusb closed their nodes long ago; 0 when all are in use.
unsigned TakeDevnum(TBridge& bridge) {
  constexpr unsigned kFirst = 2, kLast = 127;
  for (unsigned tries = kFirst; tries <= kLast; ++tries) {
    unsigned devnum = bridge.NextDevnum;
    bridge.NextDevnum = devnum == kLast ? kFirst : devnum + 1;
    auto it = std::find_if(bridge.Devices.begin(), bridge.Devices.end(),
                           [&](const std::unique_ptr<TBridged>& bridged) { return bridged->Devnum == devnum; });
    if (it == bridge.Devices.end()) return devnum;
    if (!(*it)->bRemoved) continue;
    umockdev_testbed_detach_ioctl(bridge.Testbed, (*it)->Devnode.c_str(), nullptr);
    g_object_unref((*it)->Handler);
    bridge.Devices.erase(it);
    return devnum;
  }
  return 0;
}

// Bridge mutex held.
std::string Plug(TBridge& bridge, sim::TDeviceRef device) {
  unsigned devnum = TakeDevnum(bridge);
  if (devnum == 0) return "";
  char name[16], devnumText[12], devnode[40], majorMinor[16];
  std::snprintf(name, sizeof name, "1-%u", devnum);
  std::snprintf(devnumText, sizeof devnumText, "%u", devnum);
  std::snprintf(devnode, sizeof devnode, "/dev/bus/usb/001/%03u", devnum);
  std::snprintf(majorMinor, sizeof majorMinor, "189:%u", devnum);  // makes umockdev create the node
  std::vector<uint8_t> descriptors = Descriptors(*device);
  gchar* made = umockdev_testbed_add_device(bridge.Testbed, "usb", name, nullptr, "busnum", "1", "devnum", devnumText,
                                            "speed", "480", "bConfigurationValue", "1", "dev", majorMinor, nullptr, "DEVNAME", devnode,
                                            "DEVTYPE", "usb_device", "BUSNUM", "001", "DEVNUM", devnumText, nullptr);
  std::string nodePath = NodePath(bridge, devnum);
  auto bridged = std::make_unique<TBridged>();
  bridged->Devnum = devnum;
  bridged->Devnode = devnode;
  bridged->SysPath = made;
  g_free(made);
  umockdev_testbed_set_attribute_binary(bridge.Testbed, bridged->SysPath.c_str(), "descriptors", descriptors.data(),
                                        static_cast<gint>(descriptors.size()));
  bridged->Urbs = std::make_unique<TUrbDevice>(std::move(device), nodePath);
  bridged->Handler = umockdev_ioctl_base_new();
  g_signal_connect(bridged->Handler, "handle-ioctl", G_CALLBACK(OnIoctl), bridged->Urbs.get());
  GError* error = nullptr;
  if (!umockdev_testbed_attach_ioctl(bridge.Testbed, devnode, bridged->Handler, &error)) {
    std::fprintf(stderr, "umockdev: %s\n", error ? error->message : "attach failed");
    g_clear_error(&error);
  }
  // The first event came before the descriptors and the ioctl handler were there.
  umockdev_testbed_uevent(bridge.Testbed, bridged->SysPath.c_str(), "add");
  std::string path = bridged->SysPath;
  bridge.Devices.push_back(std::move(bridged));
  return path;
}

// Follows the simulated devices: an unplugged one leaves, a loaded one comes back as its
// successor.
void Watch() {
  TBridge& bridge = Bridge();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard lock(bridge.Mutex);
    for (size_t i = 0; i < bridge.Devices.size(); ++i) {
      TBridged& bridged = *bridge.Devices[i];
      const sim::TDeviceRef& device = bridged.Urbs->Device;
      if (bridged.bRemoved || !device->IsUnplugged()) continue;
      Remove(bridge, bridged);
      uint32_t successor = 0;
      {
        std::lock_guard deviceLock(device->Mutex);
        successor = device->Aux.LoadedAsId;
      }
      if (sim::TDeviceRef next = successor ? sim::FindPluggedDevice(successor) : nullptr) {
        Plug(bridge, next);
        break;  // the list may have changed (an old address reused): the next pass sees the rest
      }
    }
  }
}

// Before the library's own load-time enumeration starts libusb: libusb must find the testbed.
__attribute__((constructor(101))) void MakeTestbed() {
  prctl(PR_SET_TIMERSLACK, 1UL);  // each emulated ioctl is a socket round trip; wake on time
  Bridge().Testbed = umockdev_testbed_new();
  sim::SetListedBySimProvider(false);  // the simulated devices are reached through libusb only
  std::thread(Watch).detach();
}

// umockdev removes its directory when the testbed is freed, which this process never does
// (libusb's thread still uses it): the directory goes at exit instead.
__attribute__((destructor)) void RemoveTestbedDirectory() {
  TBridge& bridge = Bridge();
  std::lock_guard lock(bridge.Mutex);  // the watcher stops here for good
  if (!bridge.Testbed) return;
  gchar* root = umockdev_testbed_get_root_dir(bridge.Testbed);
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  g_free(root);
}

}  // namespace

std::string BridgePlug(uint32_t simId) {
  TBridge& bridge = Bridge();
  std::lock_guard lock(bridge.Mutex);
  sim::TDeviceRef device = sim::FindPluggedDevice(simId);
  return device ? Plug(bridge, std::move(device)) : "";
}

void BridgeUnplugAll() {
  TBridge& bridge = Bridge();
  std::lock_guard lock(bridge.Mutex);
  for (auto& bridged : bridge.Devices) Remove(bridge, *bridged);
}

// libusb lists a device as soon as its sysfs entry and descriptors are there, before its node
// is the FIFO and its ioctl handler is attached; a plug does all of that under the bridge's
// mutex, so the listing only counts once it holds with that mutex taken.
bool BridgeWaitForListed(size_t count, uint16_t productId) {
  char pid[16];
  std::snprintf(pid, sizeof pid, "pid_%04x", productId);
  auto listed = [&] {
    libusb::TDeviceList list;
    bool bHasProduct = productId == 0 || std::any_of(list.Devices().begin(), list.Devices().end(), [&](auto& device) {
                         return device.Path.find(pid) != std::string::npos;
                       });
    return list.Devices().size() == count && bHasProduct;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (listed()) {
      std::lock_guard lock(Bridge().Mutex);
      if (listed()) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace travix::test
