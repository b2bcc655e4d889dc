// The digital I/O tests' fixture: one simulated device on the driver path of the test's
// parameter, and readers of what it received and holds.
#pragma once

#include <string>
#include <vector>

#include "core/device_table.h"
#include "support/sim_fixture.h"

namespace travix::test {

class TDioTest : public TSimTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  // Plugs in the product on the test's driver path; the slot is Dev, the simulated id Sim.
  void Plug(uint32_t productId) {
    Dev = AttachAndFind(productId, GetParam(), &Sim);
    uint32_t index = Dev;
    EXPECT_EQ(0u, PrepareDevice(index)) << "capabilities are read before the test's requests";
    TRAVIX_SimLogClear(Sim);
  }

  // The control requests with this code the device received, oldest first.
  std::vector<TLoggedTransfer> Requests(uint8_t request) const {
    std::vector<TLoggedTransfer> found;
    for (TLoggedTransfer& entry : ReadSimLog(Sim))
      if (entry.Transfer.kind == 0 && entry.Transfer.request == request) found.push_back(std::move(entry));
    return found;
  }
  // The setup fields of a logged request.
  static void ExpectSetup(const TLoggedTransfer& sent, uint8_t requestType, uint16_t value, uint16_t index,
                          uint16_t length) {
    EXPECT_EQ((TSetup{requestType, sent.Transfer.request, value, index, length}), SetupOf(sent));
  }
  // Every transfer since the last clear.
  size_t Received() const { return ReadSimLog(Sim).size(); }
  void ClearLog() const { TRAVIX_SimLogClear(Sim); }

  std::vector<uint8_t> Area(uint32_t area, uint32_t size) const {
    std::vector<uint8_t> bytes(size);
    EXPECT_EQ(0u, TRAVIX_SimMemory(Sim, area, 0, bytes.data(), size, 0));
    return bytes;
  }
  void SetInputs(std::vector<uint8_t> bytes) const {
    EXPECT_EQ(0u, TRAVIX_SimMemory(Sim, TRAVIX_SIM_AREA_DIO_IN, 0, bytes.data(), uint32_t(bytes.size()), 1));
  }
  std::vector<uint8_t> Item(uint32_t item) const {
    std::vector<uint8_t> bytes(2048);
    uint32_t size = uint32_t(bytes.size());
    EXPECT_EQ(0u, TRAVIX_SimDioExtended(Sim, item, bytes.data(), &size, 0));
    bytes.resize(size);
    return bytes;
  }
  // Makes the firmware-version answer deny the extended commands.
  void DenyExtendedCommands() const {
    uint8_t version[3] = {0x02, 0x00, 0x00};
    EXPECT_EQ(0u, TRAVIX_SimMemory(Sim, TRAVIX_SIM_AREA_FW_VERSION, 0, version, 3, 1));
  }

  uint32_t Dev = 0;
  uint32_t Sim = 0;
};

using TBytes = std::vector<uint8_t>;


#define DIO_ON_BOTH_PATHS(suite) INSTANTIATE_TEST_SUITE_P(DioPaths, suite, ::testing::Values(kCy, kWin), PathName)

}  // namespace travix::test
