#include "usbhost/provider.h"
#include "usbhost/record/recorder.h"
#include "usbhost/record/recording_provider.h"

namespace travix::usbhost {

IDeviceProvider* const* Providers(size_t* count) {
  // Built on first use: the first export call, which enumerates, may come from another unit's
  // static initialisation, before (or after) this one's.
  struct TList {
    IDeviceProvider* items[2] = {};
    size_t count = 0;
  };
  static const TList list = [] {
    // Every provider passes through the recorder, which costs one flag test while none runs.
    // TRAVIX_RECORD is read here, on the first export call, never while the library loads.
    record::StartRecordingFromEnvironment();
    TList made;
    made.items[made.count++] = record::RecordingProvider(SimProvider());
    if (IDeviceProvider* platform = PlatformProvider()) made.items[made.count++] = record::RecordingProvider(platform);
    return made;
  }();
  *count = list.count;
  return list.items;
}

}  // namespace travix::usbhost
