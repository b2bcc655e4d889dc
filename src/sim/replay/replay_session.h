// A recording replayed as simulated devices: each device of the recording is plugged in and out
// as its notes say, with the identity they give, and answers every transfer from the recording.
// Requests are matched per device and endpoint in recorded order (control requests on the
// setup packet and the data sent, within a small window, as threads may interleave them; bulk
// transfers on endpoint, size and data sent); the first one that does not match ends the
// replay: it and every later request fail with kReplayDiverged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sim/sim_device.h"
#include "sim/transfer.h"

namespace travix::sim {

constexpr uint32_t kReplayFast = 1;         // TRAVIX_REPLAY_FAST: answer as fast as possible
constexpr uint32_t kReplayDiverged = 121;   // ERROR_SEM_TIMEOUT: the device stopped answering

enum TReplayState : uint32_t { rsReplaying = 0, rsDiverged = 1, rsFinished = 2 };

struct TReplayStatus {
  TReplayState State = rsReplaying;
  uint64_t Matched = 0;   // transfers answered from the recording
  uint64_t Expected = 0;  // at a divergence: the packet number expected (0: the end of the recording)
  std::string Text;       // at a divergence: what was expected and what came instead
};

class TReplaySession;

// What links a replayed device to its session (TSimDevice::Replay).
struct TReplayPort {
  std::shared_ptr<TReplaySession> Session;
  uint8_t Number = 0;  // the device's number in the recording
};

// Opens the recording and plugs in the devices it starts with; *simId: the first of them.
// 0; 87 for a bad flag; the file's open error; 38 for an empty file; 50 for a file that is no
// usbmon capture or holds no device of this library; 13 for a damaged one.
uint32_t AttachReplay(const char* path, uint32_t flags, uint32_t* simId);
// A transfer to a replayed device (called by RunTransfer, without the device's lock).
uint32_t ReplayTransfer(TSimDevice& device, const TTransfer& transfer, uint32_t* transferred);
// 50 for a device that replays no recording.
uint32_t ReplayStatusOf(TSimDevice& device, TReplayStatus& status);

}  // namespace travix::sim
