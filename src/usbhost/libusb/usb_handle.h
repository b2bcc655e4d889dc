// A device the provider has open, shared by the file and interface handles made on it, and
// the transfers in flight on it, so that a close or an unplug can end them.
#pragma once

#include <libusb.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "usbhost/provider.h"
#include "usbhost/share_mode.h"

namespace travix::libusb {

struct TUsbHandle;

// One libusb transfer a caller waits for.
struct TPending {
  TPending();
  ~TPending();
  TPending(const TPending&) = delete;
  TPending& operator=(const TPending&) = delete;

  libusb_transfer* Transfer;
  const TUsbHandle* Owner = nullptr;
  int Completed = 0;  // libusb's completion flag, set by the callback on the event-handling thread
};

struct TOpenDevice {
  TOpenDevice(libusb_device* device, libusb_device_handle* handle, std::string path, bool bLoader);
  ~TOpenDevice();  // releases the interface and closes the libusb handle

  libusb_device* const Device;
  libusb_device_handle* const Handle;
  const std::string Path;
  const bool bLoader;
  std::atomic<bool> bGone{false};

  std::mutex Mutex;  // guards what follows
  usbhost::TShareMode Sharing;
  std::vector<TPending*> InFlight;

  // Ends the transfers of one handle (null: all of them, the device left).
  void CancelInFlight(const TUsbHandle* owner);
  // Ends the transfers on one endpoint, whichever handle made them (WinUsb_AbortPipe).
  void CancelEndpoint(unsigned char endpoint);
};

struct TUsbHandle : usbhost::TProviderHandle {
  TUsbHandle(std::shared_ptr<TOpenDevice> device, bool bFile, bool bExclusive)
      : Device(std::move(device)), bFile(bFile), bExclusive(bExclusive) {}

  const std::shared_ptr<TOpenDevice> Device;
  const bool bFile;
  const bool bExclusive;
  std::atomic<bool> bCancelled{false};
};

}  // namespace travix::libusb
