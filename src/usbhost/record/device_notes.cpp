#include "usbhost/record/device_notes.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <utility>

#include "base/never_destroyed.h"
#include "os/thread/mutex.h"
#include "usbhost/record/recorder.h"
#include "usbhost/record/usbmon_format.h"

namespace travix::usbhost::record {

namespace {

struct TNumbers {
  TMutex lock;
  std::map<std::string, uint8_t> byPath;
};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// The driver path a device interface path names through its class GUID.
const char* DriverOf(const std::string& lowerPath) {
  static const std::pair<const char*, const char*> kClasses[] = {
      {"d52d27e3-cf76-25eb", "CyUSB"}, {"88d87f5a-ea16-93fc", "WinUSB"}, {"ae18aa60-7f6a-11d4", "loader"}};
  for (const auto& [guid, name] : kClasses)
    if (lowerPath.find(guid) != std::string::npos) return name;
  return "other";
}

std::string ProductOf(const std::string& lowerPath) {
  size_t at = lowerPath.find("pid_");
  return at == std::string::npos ? "?" : lowerPath.substr(at + 4, 4);
}

}  // namespace

uint8_t DeviceNumberOf(const std::string& path) {
  TNumbers& numbers = NeverDestroyed<TNumbers>();
  std::lock_guard guard(numbers.lock);
  auto found = numbers.byPath.find(path);
  if (found != numbers.byPath.end()) return found->second;
  // Past 127 devices the numbers wrap; a process that sees so many is no bench setup.
  uint8_t number = uint8_t(numbers.byPath.size() % 127 + 1);
  numbers.byPath.emplace(path, number);
  return number;
}

std::string OpenNote(const std::string& path, uint32_t code) {
  std::string lower = Lower(path);
  return "open " + std::to_string(code) + " pid=" + ProductOf(lower) + " driver=" + DriverOf(lower) + " path=" + path;
}

void PostNote(uint8_t device, const std::string& text) {
  if (!Recording()) return;
  TEvent event;
  event.Type = 'E';
  event.TransferType = kControl;
  event.Device = device;
  event.TimeMicroseconds = NowMicroseconds();
  event.Length = static_cast<uint32_t>(text.size());
  event.Data.assign(text.begin(), text.end());
  Post(std::move(event));
}

}  // namespace travix::usbhost::record
