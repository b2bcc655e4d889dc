// --simulate: plugs in simulated devices so every command runs without hardware.
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "cli.h"
#include "travix/travix.h"
#include "travix/travix_sim.h"

namespace travix::cli {

namespace {

// Turns a comma-separated list into attached simulated devices and wraps library calls for other
// commands. AttachSimulated splits each item into a hexadecimal product id and a path name, has
// both parsed, attaches the device and, once the list is done, enumerates. The remaining functions
// deal with the library's size fields and result codes.
struct TPathName {
  const char* Name;
  uint32_t Path;
};
constexpr TPathName kPaths[] = {
    {"winusb", TRAVIX_SIM_PATH_WINUSB}, {"cyusb", TRAVIX_SIM_PATH_CYUSB}, {"loader", TRAVIX_SIM_PATH_LOADER}};

bool ParsePath(const std::string& text, uint32_t& path) {
  for (const TPathName& row : kPaths)
    if (text == row.Name) return path = row.Path, true;
  return false;
}

bool ParseProductId(const std::string& text, uint32_t& pid) {
  char* end = nullptr;
  unsigned long value = std::strtoul(text.c_str(), &end, 16);
  // Empty text would otherwise pass as 0 with nothing left over; *end catches trailing characters,
  // as in "12G4".
  if (text.empty() || *end || value > 0xFFFF) return false;
  pid = uint32_t(value);
  return true;
}

}  // namespace

// An empty list attaches nothing and succeeds; the first bad item ends the loop before the
// enumeration.
bool AttachSimulated(const std::string& list) {
  std::istringstream items(list);
  std::string item;
  for (uint32_t n = 1; std::getline(items, item, ','); ++n) {
    std::string pidText = item.substr(0, item.find(':'));
    // The split is at the first colon, so "1234:cyusb:x" gives the path "cyusb:x", which ParsePath
    // rejects.
    std::string pathText = item.find(':') == std::string::npos ? "winusb" : item.substr(item.find(':') + 1);
    uint32_t pid = 0, path = 0;
    if (!ParseProductId(pidText, pid) || !ParsePath(pathText, path)) {
      std::fprintf(stderr, "travix: --simulate wants PID[:winusb|:cyusb|:loader], got \"%s\"\n", item.c_str());
      return false;
    }
    char name[32];
    std::snprintf(name, sizeof(name), "Simulated %04X", pid);
    uint32_t simId = 0;
    uint32_t code = TRAVIX_SimAttach(pid, path, 0x5100 + n, name, &simId);
    if (code) {
      std::fprintf(stderr, "travix: cannot simulate \"%s\": %s\n", item.c_str(), ResultText(code).c_str());
      return false;
    }
  }
  TRAVIX_EnumerateDevices();  // the library enumerated when it loaded, before these were plugged in
  return true;
}

std::string ResultText(uint32_t code) {
  char text[256];
  uint32_t size = sizeof text;
  uint32_t result = TRAVIX_GetErrorText(code, text, &size);
  if (result == 122) {  // longer than any text of today's table
    std::string longer(size + 1, '\0');
    size = uint32_t(longer.size());
    if (TRAVIX_GetErrorText(code, longer.data(), &size) == 0) return longer.substr(0, size);
  }
  // Also reached when the retry with the longer buffer fails, since result still holds 122.
  if (result) return "system error " + std::to_string(code);
  return std::string(text, size);
}

uint32_t QueryCaps(uint32_t device, TTravixCapabilities& caps) {
  caps = TTravixCapabilities{};
  // Set after the reset, which would clear it, and before the query.
  caps.StructSize = sizeof caps;
  return TRAVIX_QueryCapabilities(device, &caps);
}

uint32_t ReadDioImage(uint32_t device, std::vector<uint8_t>& image) {
  uint32_t size = 0;
  uint32_t code = TRAVIX_ReadDIOImage(device, nullptr, &size);
  while (code == 122) {  // the size asked first, then again should the image grow meanwhile
    image.assign(size, 0);
    code = TRAVIX_ReadDIOImage(device, image.data(), &size);
  }
  // Trims the buffer to the size last reported; after any other failure the image's contents mean
  // nothing.
  if (code == 0) image.resize(size);
  return code;
}

}  // namespace travix::cli
