// What the analog output tests share: a ready device, its control requests and bulk writes,
// and waiting for the stream's worker.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/device_table.h"
#include "sim/registry.h"
#include "support/eventually.h"
#include "support/sim_fixture.h"
#include "os/thread/mutex.h"

namespace travix::test {

struct TRequest {
  uint8_t RequestType, Request;
  uint16_t Value, Index;
  std::vector<uint8_t> Data;
  bool operator==(const TRequest&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const TRequest& r) {
  out << std::hex << "{0x" << int(r.RequestType) << ", 0x" << int(r.Request) << ", 0x" << r.Value << ", 0x"
      << r.Index << ", " << std::dec << r.Data.size() << " bytes}";
  return out;
}

class TDacTest : public TSimTest {
 protected:
  // A device in slot 0 whose capabilities are read and whose log is empty.
  uint32_t Ready(uint32_t pid, uint32_t path) { return AttachReady(pid, path); }

  static std::vector<TRequest> Requests(uint32_t sim) {
    std::vector<TRequest> requests;
    for (const TLoggedTransfer& t : ReadSimLog(sim))
      if (t.Transfer.kind == 0)
        requests.push_back({t.Transfer.requestType, t.Transfer.request, t.Transfer.value, t.Transfer.index, t.Data});
    return requests;
  }
  // The sizes of the bulk writes, in order.
  static std::vector<uint32_t> BulkWrites(uint32_t sim) {
    std::vector<uint32_t> sizes;
    for (const TLoggedTransfer& t : ReadSimLog(sim))
      if (t.Transfer.kind == 1) sizes.push_back(t.Transfer.bytesTransferred);
    return sizes;
  }
  // Everything the device received on bulk 0x02 since the last take, as words.
  static std::vector<uint16_t> TakeWords(uint32_t sim) {
    std::vector<uint8_t> bytes(1 << 20);
    uint32_t size = uint32_t(bytes.size());
    EXPECT_EQ(0u, TRAVIX_SimBulkOutTake(sim, 0x02, bytes.data(), &size));
    std::vector<uint16_t> words(size / 2);
    for (size_t i = 0; i < words.size(); ++i) words[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return words;
  }
  static TTravixSimDacState SimState(uint32_t sim) {
    TTravixSimDacState state{};
    EXPECT_EQ(0u, TRAVIX_SimDacState(sim, &state));
    return state;
  }
  static std::vector<uint16_t> Outputs(uint32_t sim, uint32_t channels) {
    std::vector<uint16_t> values(channels);
    EXPECT_EQ(0u, TRAVIX_SimMemory(sim, TRAVIX_SIM_AREA_DAC_OUT, 0, values.data(), 2 * channels, 0));
    return values;
  }
  // The simulated device's lock: held, it keeps the worker inside its next bulk write.
  static std::unique_lock<TMutex> HoldDevice(uint32_t sim) {
    sim::TDeviceRef device = sim::FindDevice(sim);
    return std::unique_lock<TMutex>(device->Mutex);
  }
  static size_t QueuedBlocks(uint32_t slot = 0) {
    TDeviceData& data = Slot(slot);
    WaitForSingleObject(data.hDACDataMutex, INFINITE);
    size_t blocks = data.DACData.size();
    ReleaseMutex(data.hDACDataMutex);
    return blocks;
  }
};


inline TRequest Out(uint8_t request, uint16_t value, uint16_t index, std::vector<uint8_t> data = {}) {
  return {0x40, request, value, index, std::move(data)};
}

}  // namespace travix::test
