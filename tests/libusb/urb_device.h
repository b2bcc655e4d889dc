// One emulated usbdevfs node: the ioctls libusb makes on it, answered by a simulated device's
// firmware. Each endpoint has a worker that runs its URBs in order, so a bulk read that waits
// for data does not hold up umockdev's thread or the other endpoints.
#pragma once

#include <umockdev.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ready_node.h"
#include "sim/sim_device.h"

namespace travix::test {

class TUrbDevice {
 public:
  // `nodePath`: the device node libusb opens (made here, see ready_node.h).
  TUrbDevice(sim::TDeviceRef device, const std::string& nodePath);
  ~TUrbDevice();
  TUrbDevice(const TUrbDevice&) = delete;
  TUrbDevice& operator=(const TUrbDevice&) = delete;

  // Runs on umockdev's thread.
  bool HandleIoctl(UMockdevIoctlClient* client);
  // The device left the bus: URBs end with -ESHUTDOWN, later ioctls fail with ENODEV.
  void Unplug();

  const sim::TDeviceRef Device;

 private:
  struct TUrb;
  struct TEndpoint {
    std::deque<std::shared_ptr<TUrb>> Urbs;
    std::thread Worker;
  };

  void Submit(UMockdevIoctlClient* client);
  void Reap(UMockdevIoctlClient* client);
  void Discard(UMockdevIoctlClient* client);
  void Work(TEndpoint& endpoint);
  void Run(TUrb& urb);
  void Finish(std::shared_ptr<TUrb> urb);  // Mutex held
  std::shared_ptr<TUrb> TakeDone();         // Mutex held

  std::mutex Mutex;
  std::condition_variable Queued;
  std::map<uint8_t, TEndpoint> Endpoints;
  std::deque<std::shared_ptr<TUrb>> Done;
  TReadyNode Node;  // ready while Done holds a URB
  bool bGone = false;
  bool bStop = false;
};

}  // namespace travix::test
