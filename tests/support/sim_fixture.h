// The fixture every test of the library's behaviour starts from: no simulated device, every
// slot free, the WinUSB path bound; helpers to attach devices and read their request logs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/device_data.h"
#include "support/sim_log.h"
#include "travix/travix.h"
#include "travix/travix_sim.h"

namespace travix::test {

constexpr uint32_t kCy = TRAVIX_SIM_PATH_CYUSB;
constexpr uint32_t kWin = TRAVIX_SIM_PATH_WINUSB;
// A SimSetInWait count: a bulk read waits until data comes.
constexpr uint32_t kPending = 0xFFFFFFFF;

// Names a driver-path parameter in test names.
inline std::string PathName(const ::testing::TestParamInfo<uint32_t>& info) {
  return info.param == kCy ? "CyUSB" : "WinUSB";
}

class TSimTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Plugs in a simulated device and returns its id.
  uint32_t Attach(uint32_t productId, uint32_t driverPath, uint64_t serialNumber = 0, const char* name = "");
  // Plugs in a device and lets the library find it; returns the slot it landed in.
  uint32_t AttachAndFind(uint32_t productId, uint32_t driverPath, uint32_t* simId = nullptr);
  // Plugs in a device that lands in slot 0, reads its capabilities and empties its log, so a
  // test sees only its own requests; returns the device's id.
  uint32_t AttachReady(uint32_t productId, uint32_t driverPath);
  // Runs the library's enumeration.
  static void Enumerate();
  // Runs it and returns the slot it newly filled (a test failure when none).
  static uint32_t EnumerateAndFindNewSlot();

  static uint32_t OpenHandles(uint32_t simId);
  static TDeviceData& Slot(uint32_t slot) { return DeviceTable[slot]; }

  // Frees every slot and clears what a refill does not: the state of a fresh library.
  static void ResetLibrary();
};

// A fixture whose TEST_P cases run once on each driver path: GetParam() is the path.
template <class TFixture = TSimTest>
class TOnEachPath : public TFixture, public ::testing::WithParamInterface<uint32_t> {};

// Runs every TEST_P case of `suite` on both driver paths, named by the path.
#define TRAVIX_ON_BOTH_PATHS(suite) \
  INSTANTIATE_TEST_SUITE_P(DriverPaths, suite, ::testing::Values(kCy, kWin), PathName)

}  // namespace travix::test
