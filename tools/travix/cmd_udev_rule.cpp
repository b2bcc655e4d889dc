/*
 * Prints udev rules for the vendor IDs the library is configured with. RunUdevRule fetches the IDs
 * and stops with a message on stderr when there are none. PrintRules then reads the optional
 * firmware list before it prints anything, so an unreadable list leaves no partial rules. The
 * access rules come first, one for each vendor, followed by a load rule for each pair of vendor
 * and listed product.
 */
#include "cmd_udev_rule.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <vector>

#include "travix/travix.h"

namespace travix::cli {

namespace {

// udev's RUN wants an absolute path for a program outside its own directory, so the running
// executable is looked up. readlink adds no terminator, which is why the string is built from the
// returned length.
std::string ThisProgram() {
  char path[PATH_MAX];
  ssize_t size = readlink("/proc/self/exe", path, sizeof path - 1);
  return size > 0 ? std::string(path, size_t(size)) : "/usr/bin/travix";
}

// The product IDs of the list's lines, as the devices waiting for them announce themselves:
// the loader matches them without bit 15.
bool LoaderProducts(const std::string& file, std::set<unsigned>& products) {
  std::ifstream list(file);
  if (!list) return false;
  for (std::string line; std::getline(list, line);) {
    if (line.empty() || line[0] == ';') continue;
    std::string pid = line.substr(0, line.find('='));
    // Equal sizes mean the line has no '='. Such lines, and those whose ID is empty or not pure
    // hex, are skipped without failing the list.
    if (pid.empty() || pid.size() == line.size() || pid.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      continue;
    // An ID of 8008 is stored as 0x0008; the set merges it with a line that says 0008.
    products.insert(unsigned(std::strtoul(pid.c_str(), nullptr, 16)) & 0x7FFF);
  }
  return true;
}

void PrintAccessRule(const TUdevRuleOptions& options, uint16_t vendor) {
  // udev compares attributes as text and sysfs shows IDs as four lowercase hex digits, so the %04x
  // form matters: 0x0AB1 must be written 0ab1.
  std::fprintf(options.Out, "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"%04x\", TAG+=\"uaccess\"",
               vendor);
  if (!options.Group.empty()) std::fprintf(options.Out, ", GROUP=\"%s\", MODE=\"0660\"", options.Group.c_str());
  std::fprintf(options.Out, "\n");
}

int PrintRules(const TUdevRuleOptions& options, const std::vector<uint16_t>& vendors) {
  std::set<unsigned> products;
  if (!options.FirmwareList.empty() && !LoaderProducts(options.FirmwareList, products)) {
    std::fprintf(stderr, "travix: cannot read the firmware list %s\n", options.FirmwareList.c_str());
    return 1;
  }
  std::fprintf(options.Out, "# TRAVIX devices: access for the user at the seat%s.\n",
               options.Group.empty() ? "" : " and the group");
  for (uint16_t vendor : vendors) PrintAccessRule(options, vendor);
  // Also the way out when no firmware list was given, as the set is then empty.
  if (products.empty()) return 0;
  std::string program = options.TravixPath.empty() ? ThisProgram() : options.TravixPath;
  std::fprintf(options.Out, "# Devices waiting for firmware get it as they appear.\n");
  for (uint16_t vendor : vendors)
    for (unsigned product : products)
      std::fprintf(options.Out,
                   "ACTION==\"add\", SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"%04x\", "
                   "ATTR{idProduct}==\"%04x\", RUN+=\"%s firmware load %s\"\n",
                   vendor, product, program.c_str(), options.FirmwareList.c_str());
  return 0;
}

}  // namespace

int RunUdevRule(const TUdevRuleOptions& options) {
  // The library's vendor setting (TRAVIX_GetUsbVendorIds), read anew.
  std::vector<uint16_t> vendors;
  uint32_t count = 0;
  uint32_t code = TRAVIX_GetUsbVendorIds(nullptr, &count);
  // The first call only asks for the count. It is a loop because the setting is read anew each
  // time and may have grown between two calls.
  while (code == 122) {
    vendors.assign(count, 0);
    code = TRAVIX_GetUsbVendorIds(vendors.data(), &count);
  }
  if (code == 50) {
    std::fprintf(stderr, "travix: this build has no hardware provider\n");
    return 1;
  }
  // Any other failure is treated like an empty setting; on success the list is cut to the count
  // the last call delivered.
  vendors.resize(code ? 0 : count);
  if (vendors.empty()) {
    std::fprintf(stderr, "travix: no vendor IDs set: set TRAVIX_USB_VENDORS (comma-separated hex) or write them to\n"
                         "  ~/.config/travix/usb.conf or /etc/travix/usb.conf, then run this again\n");
    return 1;
  }
  return PrintRules(options, vendors);
}

}  // namespace travix::cli
