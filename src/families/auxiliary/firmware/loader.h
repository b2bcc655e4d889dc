// Loading the images of a firmware list into the devices that wait for firmware, device by
// device, with a report of each for callers that show progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "families/auxiliary/firmware/firmware_list.h"

namespace travix::firmware {

enum TLoadOutcome {
  loLoaded,        // held, written, let run: counted
  loNoProductId,   // the path names no product ID
  loNotListed,     // the list has no image for the product
  loCannotOpen,    // the path could not be opened
  loHoldRefused,   // the device refused the reset hold: not counted
  loDeviceLeft,    // the device left part-way: not counted, nothing more is sent to it
};

struct TLoadReport {
  std::string Path;
  uint16_t PID = 0;       // bit 15 cleared
  TLoadOutcome Outcome = loNoProductId;
  size_t Chunks = 0;      // records written (loaded devices)
  size_t FailedChunks = 0;
  size_t Bytes = 0;
};

using TLoadProgress = std::function<void(const TLoadReport& report)>;

// Every device of the loader interface class, in enumeration order; returns how many were
// loaded. progress (may be empty) hears of each device.
uint32_t LoadWaitingDevices(const TFirmwareList& list, const TLoadProgress& progress);

}  // namespace travix::firmware
