/*
 * Turns a user's text into the list of USB vendor IDs that TVendorSetting::Allows accepts.
 * ReadVendorSetting picks one source, and FromText hands its text to ParseVendorList, which strips
 * comments, splits words and parses each as hexadecimal. Sources are not merged: the first one
 * found supplies the whole list. A bad entry is reported in Error without discarding the good
 * ones.
 */
#include "usbhost/libusb/vendor_setting.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#ifndef TRAVIX_DEFAULT_USB_VENDORS
#define TRAVIX_DEFAULT_USB_VENDORS ""
#endif

namespace travix::libusb {

namespace {

// The limit of four digits keeps the value within 16 bits, so the cast loses nothing: "0x4b4"
// gives 0x04b4, "104b4" is refused. A bare "0x" keeps its prefix and fails at the 'x'. On failure
// id is left untouched.
bool ParseId(const std::string& word, uint16_t& id) {
  std::string digits = word;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
  if (digits.empty() || digits.size() > 4) return false;
  if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isxdigit(c) != 0; })) return false;
  id = static_cast<uint16_t>(std::strtoul(digits.c_str(), nullptr, 16));
  return true;
}

std::string WithoutComments(const std::string& text) {
  std::string kept;
  bool bComment = false;
  for (char c : text) {
    if (c == '#') bComment = true;
    // The line end closes the comment and is itself kept, so words on neighbouring lines stay
    // apart.
    if (c == '\n') bComment = false;
    if (!bComment) kept += c;
  }
  return kept;
}

bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream file(path);
  if (!file) return false;
  std::ostringstream content;
  content << file.rdbuf();
  text = content.str();
  return true;
}

std::string UserConfigPath() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return std::string(xdg) + "/travix/usb.conf";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/travix/usb.conf";
  return "";
}

TVendorSetting FromText(const std::string& text, std::string source) {
  TVendorSetting setting;
  setting.Source = std::move(source);
  ParseVendorList(text, setting.VendorIds, setting.Error);
  return setting;
}

}  // namespace

bool TVendorSetting::Allows(uint16_t vendorId) const {
  return std::find(VendorIds.begin(), VendorIds.end(), vendorId) != VendorIds.end();
}

bool ParseVendorList(const std::string& text, std::vector<uint16_t>& ids, std::string& error) {
  std::string words = WithoutComments(text);
  std::replace_if(words.begin(), words.end(), [](char c) { return c == ',' || c == '\r' || c == '\t'; }, ' ');
  std::istringstream stream(words);
  for (std::string word; stream >> word;) {
    uint16_t id = 0;
    if (!ParseId(word, id)) {
      // Only the first bad word is kept. A caller that passes a non-empty error gets it back
      // unchanged, and the result is false.
      if (error.empty()) error = word;
      continue;  // the valid entries still count
    }
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  return error.empty();
}

TVendorSetting ReadVendorSetting() {
  // An empty variable counts as unset. A set one ends the search even if none of its entries
  // parse.
  if (const char* env = std::getenv("TRAVIX_USB_VENDORS"); env && *env) return FromText(env, "TRAVIX_USB_VENDORS");
  std::string text;
  // The first file that opens decides, even when it lists no ID; the system file is then not read.
  for (const std::string& path : {UserConfigPath(), std::string("/etc/travix/usb.conf")})
    if (!path.empty() && ReadFile(path, text)) return FromText(text, path);
  if (*TRAVIX_DEFAULT_USB_VENDORS) return FromText(TRAVIX_DEFAULT_USB_VENDORS, "built-in default");
  return {};
}

}  // namespace travix::libusb
