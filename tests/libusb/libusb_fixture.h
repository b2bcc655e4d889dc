// The fixture of the libusb tests: the simulated devices on the emulated bus, our vendor
// allowed, and every slot free.
#pragma once

#include "support/sim_fixture.h"

namespace travix::test {

class TLibusbTest : public TSimTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Attaches a simulated device, puts it on the bus, waits until libusb lists it and lets the
  // library find it; returns the slot.
  uint32_t PlugAndFind(uint32_t productId, uint32_t driverPath, uint32_t* simId = nullptr, uint64_t serialNumber = 0,
                       const char* name = "");
  // Puts an attached device on the bus and waits until libusb lists it.
  void PutOnBus(uint32_t simId);
  // Plugged, found in slot 0, capabilities read, log emptied; returns the device's id.
  uint32_t PlugReady(uint32_t productId);

  size_t Listed() const { return ListedCount; }

 private:
  size_t ListedCount = 0;
};

}  // namespace travix::test
