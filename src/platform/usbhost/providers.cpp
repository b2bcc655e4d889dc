#include "platform/usbhost/provider.h"

namespace travix::usbhost {

IDeviceProvider* const* Providers(size_t* count) {
  // Built on first use: the library enumerates from a load-time constructor, before (or
  // after) this unit's static initialisation.
  struct TList {
    IDeviceProvider* items[2] = {};
    size_t count = 0;
  };
  static const TList list = [] {
    TList made;
    made.items[made.count++] = SimProvider();
    if (IDeviceProvider* platform = PlatformProvider()) made.items[made.count++] = platform;
    return made;
  }();
  *count = list.count;
  return list.items;
}

}  // namespace travix::usbhost
