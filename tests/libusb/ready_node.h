// The usbdevfs node libusb opens and polls. libusb waits for POLLOUT on it, which the kernel's
// node raises while a finished URB waits to be reaped; a regular file raises it always, so
// libusb's event handling would never sleep and would spin on a core. The node is a FIFO
// instead, kept full (no POLLOUT) while nothing is ready and empty (POLLOUT) while a URB waits.
#pragma once

#include <string>

namespace travix::test {

class TReadyNode {
 public:
  // Makes the FIFO at `path` (replacing what is there), with nothing ready.
  explicit TReadyNode(const std::string& path);
  ~TReadyNode();
  TReadyNode(const TReadyNode&) = delete;
  TReadyNode& operator=(const TReadyNode&) = delete;

  bool bValid() const { return Fd >= 0; }
  // Callers serialize (the URB device's mutex).
  void SetReady(bool bReady);

 private:
  int Fd = -1;  // both ends: an O_RDONLY open elsewhere never blocks, the pipe never hangs up
};

}  // namespace travix::test
