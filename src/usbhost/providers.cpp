#include "usbhost/provider.h"

namespace travix::usbhost {

IDeviceProvider* const* Providers(size_t* count) {
  // Built on first use: the first export call, which enumerates, may come from another unit's
  // static initialisation, before (or after) this one's.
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
