// A program that loads the shared library with dlopen while a device sits on the emulated bus,
// as Python's ctypes or a plug-in host does, then calls GetDevices: the load must not wait on
// the device (the emulated device's ioctl handler needs the loader's lock for its first reply),
// and the first call must find the device. With "unload" it then unloads the library (the device
// left open, as a careless host does) and takes the device off the bus, which wakes whatever of
// the library still waits on libusb's events: the process must live on and exit 0.
//
//   travix_dlopen_probe LIBRARY load|unload
// Exit status: 0 fine; 2 usage; 3 the load failed; 4 GetDevices found no device; 5 the library
// stayed mapped after dlclose (the unload would prove nothing).
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "sim/registry.h"
#include "travix/travix_sim.h"
#include "usb_bridge.h"

namespace {

bool Mapped(const char* library) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(library) != std::string::npos) return true;
  return false;
}

template <class F>
F Symbol(void* library, const char* name) {
  return reinterpret_cast<F>(dlsym(library, name));
}

// 0, or the exit status that tells what failed.
int LoadAndFind(const char* path, void** library) {
  *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!*library) {
    std::fprintf(stderr, "dlopen: %s\n", dlerror());
    return 3;
  }
  auto getDevices = Symbol<uint32_t (*)()>(*library, "GetDevices");
  if (!getDevices) return 3;
  const uint32_t mask = getDevices();
  if (mask == 1) return 0;
  std::fprintf(stderr, "GetDevices: mask %#x\n", mask);
  return 4;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const char* path = argv[1];
  const bool bUnload = std::strcmp(argv[2], "unload") == 0;
  uint32_t simId = 0;
  if (travix::sim::AttachDevice(0x8040, TRAVIX_SIM_PATH_WINUSB, 0x1234, "", &simId) != 0) return 2;
  if (travix::test::BridgePlug(simId).empty()) return 2;
  setenv("TRAVIX_USB_VENDORS", "1209", 1);

  // Loaded and called on a thread that ends before the unload, as a plug-in host's worker
  // does: a thread that called the library holds it mapped until it ends.
  void* library = nullptr;
  int result = 0;
  std::thread([&] { result = LoadAndFind(path, &library); }).join();
  if (result != 0) return result;
  if (!bUnload) return 0;

  dlclose(library);
  if (Mapped(path)) return 5;
  // The departure wakes libusb's event handling at once; past the event thread's grace (200 ms)
  // any thread of the library would have woken by now anyway.
  travix::test::BridgeUnplugAll();
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  // Alive. What the unloaded library still held (the device left open, its table) went unfreed
  // with it; a leak checker at exit would list only that.
  std::_Exit(0);
}
