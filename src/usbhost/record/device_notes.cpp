/*
 * Writes and reads the text notes that accompany recorded transfers, and keeps the state they
 * depend on. One process-wide table gives each path its device number; another holds the last
 * listing per provider and interface class, from which NoteListing derives plug and unplug notes.
 * Each table has its own lock. Notes go through PostNote into the recorder's queue, and ParseNote
 * turns such a text back into fields. ForgetListings empties the listings but leaves the device
 * numbers alone.
 */
#include "usbhost/record/device_notes.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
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

// The paths each provider listed last, per interface class.
struct TListings {
  TMutex lock;
  // Keyed by provider address and the class's raw bytes, so two providers listing the same class
  // are compared separately.
  std::map<std::pair<const void*, std::string>, std::set<std::string>> seen;
};

// The explicit size matters, as a GUID may contain zero bytes that would end a C string early.
// OtherListedClasses copies the same bytes back into a GUID.
std::string ClassKey(const GUID& g) {
  return std::string(reinterpret_cast<const char*>(&g), sizeof g);
}

// "key=value" out of a note, up to the next space; the path runs to the end.
std::string FieldOf(const std::string& text, const char* key, bool toEnd = false) {
  // The leading space makes the key match only at the start of a word, and never in the note's
  // first word.
  std::string marker = std::string(" ") + key + "=";
  size_t at = text.find(marker);
  if (at == std::string::npos) return {};
  at += marker.size();
  // Without a following space, find gives npos; npos - at still exceeds what is left, so substr
  // takes the rest.
  return text.substr(at, toEnd ? std::string::npos : text.find(' ', at) - at);
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// The driver path a device interface path names through its class GUID.
const char* DriverOf(const std::string& lowerPath) {
  // These patterns are lower case, so the caller must pass the path through Lower first.
  static const std::pair<const char*, const char*> kClasses[] = {
      {"d52d27e3-cf76-25eb", "CyUSB"}, {"88d87f5a-ea16-93fc", "WinUSB"}, {"ae18aa60-7f6a-11d4", "loader"}};
  for (const auto& [guid, name] : kClasses)
    if (lowerPath.find(guid) != std::string::npos) return name;
  return "other";
}

// "...pid_8613&..." gives "8613". A path without the marker gives "?", which ParseNote reads back
// as product -1.
std::string ProductOf(const std::string& lowerPath) {
  size_t at = lowerPath.find("pid_");
  return at == std::string::npos ? "?" : lowerPath.substr(at + 4, 4);
}

}  // namespace

// The first path gets 0 % 127 + 1 = 1 and the 127th gets 127; the 128th gets 1 again. Zero is
// never given out, which leaves it free for the side device and for "no number yet" in a recorded
// handle.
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

// The path goes last and keeps its case: it may hold spaces, so ParseNote reads it to the end of
// the text. Only the searches use the lowered copy.
std::string OpenNote(const std::string& path, uint32_t code) {
  std::string lower = Lower(path);
  return "open " + std::to_string(code) + " pid=" + ProductOf(lower) + " driver=" + DriverOf(lower) + " path=" + path;
}

std::string PlugNote(const std::string& path) {
  std::string lower = Lower(path);
  return "plug pid=" + ProductOf(lower) + " driver=" + DriverOf(lower) + " path=" + path;
}

// Providers append to a shared vector, so first marks where this provider's paths begin; earlier
// ones belong to others and must not be compared. With {A, B} listed before and {B, C} now, C is
// plugged and A is unplugged.
void NoteListing(const void* provider, const GUID& interfaceClass, const std::vector<std::string>& paths, size_t first) {
  std::set<std::string> now(paths.begin() + std::min(first, paths.size()), paths.end());
  std::vector<std::pair<std::string, bool>> changes;  // path, plugged
  {
    TListings& listings = NeverDestroyed<TListings>();
    std::lock_guard guard(listings.lock);
    std::set<std::string>& before = listings.seen[{provider, ClassKey(interfaceClass)}];
    for (const std::string& path : now)
      if (!before.count(path)) changes.emplace_back(path, true);
    for (const std::string& path : before)
      if (!now.count(path)) changes.emplace_back(path, false);
    // The new listing becomes the base for the next comparison, under the same lock that guarded
    // this one.
    before.swap(now);
  }
  // Posted after the listings lock is released, so the number table's and the recorder's locks are
  // not taken while it is held.
  for (const auto& [path, plugged] : changes) PostNote(DeviceNumberOf(path), plugged ? PlugNote(path) : "unplug");
}

// Returns copies, so the caller can call NoteListing, which takes the same lock and changes the
// map, while it walks the result.
std::vector<GUID> OtherListedClasses(const void* provider, const GUID& interfaceClass) {
  TListings& listings = NeverDestroyed<TListings>();
  std::lock_guard guard(listings.lock);
  std::vector<GUID> others;
  std::string key = ClassKey(interfaceClass);
  for (const auto& [seen, paths] : listings.seen) {
    if (seen.first != provider || seen.second == key) continue;
    GUID g;
    std::memcpy(&g, seen.second.data(), sizeof g);
    others.push_back(g);
  }
  return others;
}

void ForgetListings() {
  TListings& listings = NeverDestroyed<TListings>();
  std::lock_guard guard(listings.lock);
  listings.seen.clear();
}

TDeviceNote ParseNote(const std::string& text) {
  TDeviceNote note;
  std::string word = text.substr(0, text.find(' '));
  static const std::pair<const char*, TDeviceNote::TKind> kKinds[] = {
      {"open", TDeviceNote::nkOpen}, {"close", TDeviceNote::nkClose},
      {"plug", TDeviceNote::nkPlug}, {"unplug", TDeviceNote::nkUnplug}};
  for (const auto& [name, kind] : kKinds)
    if (word == name) note.Kind = kind;
  if (note.Kind == TDeviceNote::nkOpen) note.Code = uint32_t(std::strtoul(text.c_str() + 5, nullptr, 10));
  std::string pid = FieldOf(text, "pid");
  char* end = nullptr;
  unsigned long value = std::strtoul(pid.c_str(), &end, 16);
  // Exactly four characters, all hexadecimal, make a product ID. Anything else, such as "?" or a
  // missing field, leaves -1.
  if (pid.size() == 4 && end && !*end) note.ProductId = int32_t(value);
  note.Driver = FieldOf(text, "driver");
  note.Path = FieldOf(text, "path", true);
  return note;
}

// The check up front spares building the event when nothing records; Post tests again, since the
// recording may stop in between. The event keeps the default id 0, which no transfer gets from
// NextUrbId, as that counts from 1.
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
