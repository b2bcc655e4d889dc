// Where a recording's data comes from: the device's identity as the library reports it.
#include <cstring>

#include "recording.h"
#include "travix/travix.h"

namespace travix::cli {

namespace {

// Gathers what a recording keeps about its source: DescribeRecording resolves the slot once, asks
// the library for capabilities, name and serial under that resolved index, then adds the scan
// shape, the rate and both clocks. A query that fails leaves an empty string or the field's
// default and doesn't stop the rest.
std::string RecordedName(uint32_t slot) {
  char name[128] = {};
  uint32_t size = sizeof(name);
  if (QueryDeviceInfo(slot, nullptr, &size, name, nullptr, nullptr)) return "";
  std::string text(name, size < sizeof(name) ? size : sizeof(name));
  return text.substr(0, std::strlen(text.c_str()));
}

std::string RecordedSerial(uint32_t slot) {
  uint64_t serial = 0;
  if (GetDeviceSerialNumber(slot, &serial)) return "";
  // Sixteen hex digits and the terminator take 17 of the 20 bytes.
  char text[20];
  std::snprintf(text, sizeof(text), "%016llX", static_cast<unsigned long long>(serial));
  return text;
}

}  // namespace

TRecordingInfo DescribeRecording(uint32_t slot, const TScanShape& shape, double rate) {
  TRecordingInfo info;
  info.Slot = ResolveDeviceIndex(slot);
  TTravixCapabilities caps;
  if (QueryCaps(info.Slot, caps) == 0) {
    info.ProductId = caps.ProductId;
    info.Driver = caps.DriverPath == TRAVIX_DRIVER_PATH_CYUSB ? "CyUSB" : "WinUSB";
  }
  info.Name = RecordedName(info.Slot);
  info.Serial = RecordedSerial(info.Slot);
  info.LibraryVersion = VersionText();
  info.Shape = shape;
  info.Rate = rate;
  info.StartUtcNs = UtcNs();
  info.StartMonotonicNs = MonotonicNs();
  return info;
}

}  // namespace travix::cli
