// travix list: the device table, one line a slot that holds a device or a removed one.
#include <cstdio>
#include <string>

#include "cli.h"
#include "core/device_data.h"
#include "core/device_table.h"
#include "platform/usbhost/usbhost.h"
#include "travix/travix.h"

namespace travix::cli {

namespace {

std::string DeviceName(uint32_t slot) {
  char name[128] = {};
  uint32_t size = sizeof(name);
  if (QueryDeviceInfo(slot, nullptr, &size, name, nullptr, nullptr)) return "?";
  return size ? std::string(name, size < sizeof(name) ? size : sizeof(name)) : "-";
}

std::string SerialNumber(uint32_t slot) {
  uint64_t serial = 0;
  uint32_t code = GetDeviceSerialNumber(slot, &serial);
  if (code == ERROR_NOT_SUPPORTED) return "none";
  if (code) return "?";
  char text[20];
  std::snprintf(text, sizeof(text), "%016llX", static_cast<unsigned long long>(serial));
  return text;
}

bool SlotIsSimulated(const TDeviceData& slot) {
  if (!slot.bCyUSB) return usbhost::IsSimulatedDevice(slot.hWinUSBFile);
  return !slot.HandleTable.empty() && usbhost::IsSimulatedDevice(slot.HandleTable.front().hDevice);
}

void PrintSlot(uint32_t slot) {
  uint32_t index = slot;
  uint32_t code = PrepareDevice(index);
  const TDeviceData& data = DeviceTable[slot];
  if (code) {
    std::printf("%-4u  %-7s  %s\n", slot, "-", ResultText(code).c_str());
    return;
  }
  std::printf("%-4u  0x%04X   %-20s  %-16s  %-6s  %s\n", slot, data.PID, DeviceName(slot).c_str(),
              SerialNumber(slot).c_str(), data.bCyUSB ? "CyUSB" : "WinUSB",
              SlotIsSimulated(data) ? "simulated" : "hardware");
}

}  // namespace

int CmdList(const TArgs&) {
  std::printf("%-4s  %-7s  %-20s  %-16s  %-6s  %s\n", "slot", "product", "name", "serial", "driver", "device");
  int shown = 0;
  for (uint32_t slot = 0; slot < DEVICE_SLOT_COUNT; ++slot) {
    if (!DeviceTable[slot].bGotHandle && !DeviceTable[slot].bDeviceWasHere) continue;
    PrintSlot(slot);
    ++shown;
  }
  if (!shown) std::printf("no devices (use --simulate PID to plug in a simulated one)\n");
  return 0;
}

}  // namespace travix::cli
