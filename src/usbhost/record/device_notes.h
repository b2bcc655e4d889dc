// The side records of a recording: a device file opened or closed, with the device's identity,
// as a text in an error event ('E', control, endpoint 0) of the device's own number, id 0.
#pragma once

#include <cstdint>
#include <string>

namespace travix::usbhost::record {

// The device number a path records under (1..127, in order of first open; the same path keeps
// its number for the whole process).
uint8_t DeviceNumberOf(const std::string& path);

// "open <code> pid=XXXX driver=<CyUSB|WinUSB|loader|other> path=<path>"
std::string OpenNote(const std::string& path, uint32_t code);
void PostNote(uint8_t device, const std::string& text);

}  // namespace travix::usbhost::record
