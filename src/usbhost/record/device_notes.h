// The side records of a recording: a device file opened or closed, with the device's identity,
// as a text in an error event ('E', control, endpoint 0) of the device's own number, id 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "usbhost/usbhost.h"

namespace travix::usbhost::record {

// The device number a path records under (1..127, in order of first open; the same path keeps
// its number for the whole process).
uint8_t DeviceNumberOf(const std::string& path);

// "open <code> pid=XXXX driver=<CyUSB|WinUSB|loader|other> path=<path>"
std::string OpenNote(const std::string& path, uint32_t code);
void PostNote(uint8_t device, const std::string& text);

// What an enumeration listed, against the listing before it (of the same provider and class):
// "plug pid=XXXX driver=... path=<path>" for a path new to it, "unplug" for one gone from it.
// The first listing of a recording announces every device present.
void NoteListing(const void* provider, const GUID& interfaceClass, const std::vector<std::string>& paths, size_t first);
// The other classes this provider has listed in this recording, to list again with it: an
// application may never list a class again whose device went (a loader that re-enumerated).
std::vector<GUID> OtherListedClasses(const void* provider, const GUID& interfaceClass);
// A new recording starts with no listing seen.
void ForgetListings();

// A note read back.
struct TDeviceNote {
  enum TKind { nkOther, nkOpen, nkClose, nkPlug, nkUnplug } Kind = nkOther;
  uint32_t Code = 0;       // open: its result
  int32_t ProductId = -1;  // open, plug: -1 when the path names none
  std::string Driver;      // open, plug: CyUSB, WinUSB, loader or other
  std::string Path;        // open, plug
};
TDeviceNote ParseNote(const std::string& text);

}  // namespace travix::usbhost::record
