/*
 * Turns one transfer into two recorder events with the same Id. A constructor fills a base event
 * and posts a copy of it as the submit, and Complete reuses that base for the completion. Whether
 * a recording runs is asked once, at construction, so a recording started in mid-transfer gets no
 * completion without its submit.
 */
#include "usbhost/record/transfer_events.h"

#include <algorithm>
#include <utility>

#include "usbhost/record/usbmon_format.h"

namespace travix::usbhost::record {

namespace {

void PostSubmit(TEvent event, const uint8_t* outData) {
  event.Type = 'S';
  event.Status = kInProgress;
  event.TimeMicroseconds = NowMicroseconds();
  // Only an OUT submit has bytes to show, and outData must then hold all Length of them.
  if (!(event.Endpoint & 0x80) && outData && event.Length) event.Data.assign(outData, outData + event.Length);
  Post(std::move(event));
}

}  // namespace

TRecordedTransfer::TRecordedTransfer(uint8_t device, const TSetupPacket& setup, const uint8_t* outData)
    : on_(Recording()) {
  if (!on_) return;
  base_.Id = NextUrbId();
  base_.TransferType = kControl;
  base_.Endpoint = setup.RequestType & 0x80;
  base_.Device = device;
  base_.HasSetup = true;
  // USB sends the 16-bit fields low byte first: a Value of 0x0102 is stored as 02 01.
  uint8_t raw[8] = {setup.RequestType, setup.Request, uint8_t(setup.Value), uint8_t(setup.Value >> 8),
                    uint8_t(setup.Index), uint8_t(setup.Index >> 8), uint8_t(setup.Length), uint8_t(setup.Length >> 8)};
  std::copy(raw, raw + 8, base_.Setup);
  base_.Length = setup.Length;
  PostSubmit(base_, outData);
}

TRecordedTransfer::TRecordedTransfer(uint8_t device, uint8_t pipe, uint32_t length, const uint8_t* outData)
    : on_(Recording()) {
  if (!on_) return;
  base_.Id = NextUrbId();
  base_.TransferType = kBulk;
  base_.Endpoint = pipe;
  base_.Device = device;
  base_.Length = length;
  PostSubmit(base_, outData);
}

void TRecordedTransfer::Complete(uint32_t win32, uint32_t moved, const uint8_t* inData) {
  if (!on_) return;
  // The base is moved from here, so Complete may run only once per transfer.
  TEvent event = std::move(base_);
  event.Type = 'C';
  event.HasSetup = false;
  event.TimeMicroseconds = NowMicroseconds();
  event.Status = UsbmonStatus(win32);
  event.Win32 = win32;
  event.Length = moved;
  if ((event.Endpoint & 0x80) && inData && moved) event.Data.assign(inData, inData + moved);
  Post(std::move(event));
}

}  // namespace travix::usbhost::record
