// Builds the submit and completion events of one transfer.
#pragma once

#include <cstdint>

#include "usbhost/record/recorder.h"

namespace travix::usbhost::record {

struct TSetupPacket {
  uint8_t RequestType, Request;
  uint16_t Value, Index, Length;
};

// One transfer in flight: its submit is posted on construction (when a recording runs), its
// completion by Complete.
class TRecordedTransfer {
 public:
  // A control transfer; `outData` is the data stage of a host-to-device request.
  TRecordedTransfer(uint8_t device, const TSetupPacket& setup, const uint8_t* outData);
  // A bulk transfer on `pipe` (0x80 set for IN); `outData` holds the bytes of a write.
  TRecordedTransfer(uint8_t device, uint8_t pipe, uint32_t length, const uint8_t* outData);

  // The result and bytes moved; `inData` the bytes received of an IN transfer.
  void Complete(uint32_t win32, uint32_t moved, const uint8_t* inData);

 private:
  bool on_;
  TEvent base_;
};

}  // namespace travix::usbhost::record
