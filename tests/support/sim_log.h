// Reading a simulated device's request log back in tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "os/win32.h"
#include "travix/travix_sim.h"

namespace travix::test {

struct TLoggedTransfer {
  TTravixSimTransfer Transfer;
  std::vector<uint8_t> Data;
};

// A logged request's setup packet, compared whole and printed readably when it differs.
struct TSetup {
  uint8_t RequestType;
  uint8_t Request;
  uint16_t Value;
  uint16_t Index;
  uint16_t Length;
  bool operator==(const TSetup&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const TSetup& s) {
  return out << std::hex << "{type 0x" << int{s.RequestType} << ", request 0x" << int{s.Request} << ", value 0x"
             << s.Value << ", index 0x" << s.Index << ", length " << std::dec << s.Length << "}";
}

inline TSetup SetupOf(const TLoggedTransfer& logged) {
  const TTravixSimTransfer& t = logged.Transfer;
  return {t.requestType, t.request, t.value, t.index, t.length};
}

// Every entry the device keeps, oldest first, with its data stage.
inline std::vector<TLoggedTransfer> ReadSimLog(uint32_t simId) {
  std::vector<TLoggedTransfer> log;
  uint32_t count = 0;
  EXPECT_EQ(0u, TRAVIX_SimLogCount(simId, &count));
  for (uint32_t entry = 0; entry < count; ++entry) {
    TLoggedTransfer logged{};
    uint32_t size = 0;
    uint32_t first = TRAVIX_SimLogEntry(simId, entry, &logged.Transfer, nullptr, &size);
    EXPECT_TRUE(first == 0 || first == ERROR_INSUFFICIENT_BUFFER) << first;
    logged.Data.resize(size);
    EXPECT_EQ(0u, TRAVIX_SimLogEntry(simId, entry, &logged.Transfer, logged.Data.data(), &size));
    log.push_back(std::move(logged));
  }
  return log;
}

}  // namespace travix::test
