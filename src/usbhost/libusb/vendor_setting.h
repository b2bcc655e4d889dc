// Which USB vendor IDs are ours. Nothing in the descriptors tells our devices apart on a bus,
// so the user (or the distributor) says so; with no setting no hardware device is listed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace travix::libusb {

struct TVendorSetting {
  std::vector<uint16_t> VendorIds;
  std::string Source;  // where the list came from, or "" when nothing set it
  std::string Error;   // the first entry that is no vendor ID, or ""

  bool Allows(uint16_t vendorId) const;
};

// Read on each call, first found wins: $TRAVIX_USB_VENDORS (comma-separated), then
// $XDG_CONFIG_HOME/travix/usb.conf (or ~/.config/...), then /etc/travix/usb.conf (one ID a
// line, '#' comments), then the build's default.
TVendorSetting ReadVendorSetting();

// Entries split at commas, blanks and line ends, '#' comments removed; hexadecimal with or
// without 0x. Exposed for tests.
bool ParseVendorList(const std::string& text, std::vector<uint16_t>& ids, std::string& error);

}  // namespace travix::libusb
