// The simulated firmware's own state for this family; a member of TSimDevice,
// guarded by its Mutex.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace travix::sim {

struct TAuxState {
  // The EZ-USB CPU control register (0xE600): bit 0 holds the processor in reset.
  bool bCpuHeld = false;
  // A loader device: the id it came back as once its firmware ran (0 before).
  uint32_t LoadedAsId = 0;
  // A loader device comes back on this driver path once its firmware runs (0 CyUSB, 1 WinUSB).
  uint32_t LoadedDriverPath = 0;
  // Times the processor was let run again after a hold.
  uint32_t CpuRestarts = 0;

  // The power-on defaults table in non-volatile memory (at most 1024 bytes).
  std::vector<uint8_t> DefaultsTable;

  // Synchronisation clock (request 0xC4): rate code and the three timing codes, 1/3 ms steps.
  std::array<uint8_t, 4> SyncCodes{};
  // Debounce value of request 0x18, as set.
  uint16_t Debounce = 0;
  // The last combined output block of request 0x8C.
  std::vector<uint8_t> CombinedOutput;
  // FIFO clears received (requests 0x34, 0x35, 0x36, 0x38), by request.
  uint32_t FifoClears = 0;
  uint8_t LastFifoClear = 0;
};

}  // namespace travix::sim
