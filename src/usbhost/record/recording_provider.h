// A provider that passes every call to the provider it wraps and, while a recording runs,
// posts each transfer to the recorder: control transfers (CyUSB control ioctls, WinUSB control
// transfers and descriptor reads) and bulk reads and writes, each as a submit and a completion,
// and the opens and closes of device files.
#pragma once

#include "usbhost/provider.h"

namespace travix::usbhost::record {

// Made once per provider, alive as long as the process.
IDeviceProvider* RecordingProvider(IDeviceProvider* inner);

}  // namespace travix::usbhost::record
