// A recording read back from arbitrary bytes: the packet reader, then a replay attached from the
// same file (the look-ahead, the device notes). The input is written to a file, as both read one.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "travix/travix_sim.h"
#include "usbhost/record/replay_reader.h"

using namespace travix::usbhost::record;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/travix-replay-fuzz-" + std::to_string(getpid()) + ".pcap";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  if (size) std::fwrite(data, 1, size, file);
  std::fclose(file);

  TReplayReader reader;
  if (reader.Open(path.c_str()) == 0) {
    TReplayRecord record;
    while (reader.Next(record) == 0)
      if (record.Data.size() != record.Usb.CapturedLength) __builtin_trap();
  }

  uint32_t sim = 0;
  if (TRAVIX_SimAttachReplay(path.c_str(), TRAVIX_REPLAY_FAST, &sim) == 0) {
    uint32_t state = 0, textSize = 0;
    TRAVIX_SimReplayStatus(sim, &state, nullptr, nullptr, nullptr, &textSize);
    TRAVIX_SimReset();
  }
  return 0;
}
