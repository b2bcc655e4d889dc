// Builds without a hardware provider (no libusb on this system) reach simulated devices only.
#include "usbhost/provider.h"

#if !defined(_WIN32) && !defined(TRAVIX_HAVE_LIBUSB)
namespace travix::usbhost {

IDeviceProvider* PlatformProvider() { return nullptr; }

}  // namespace travix::usbhost
#endif
