/*
 * Reads a recording packet by packet and joins each submit to its completion by URB id. Submit
 * puts one shared transfer both in its endpoint's queue and in inFlight_, so Complete can fill it
 * in even after Take has removed it from the queue. The queues, unasked_ and bytes_ describe the
 * same transfers, those not yet asked for, and must change together.
 */
#include "sim/replay/replay_index.h"

#include <utility>

namespace travix::sim {

// Named one by one: a using-directive would reach the files compiled after this one in a batch.
using usbhost::record::TReplayRecord;
using usbhost::record::TUsbmonHeader;
using usbhost::record::ParseNote;
using usbhost::record::kControl;

bool TReplayIndex::ReadOne() {
  if (end_ || Full()) return false;
  if (uint32_t code = reader_.Next(record_); code != 0) {
    // The code is kept, so later calls return false without touching the reader again.
    end_ = code;
    return false;
  }
  read_ = record_.Index;
  const TUsbmonHeader& usb = record_.Usb;
  if (usb.Type == 'S') {
    Submit(record_);
  } else if (usb.Type == 'C') {
    Complete(record_);
  } else if (usb.Device != 0 && usb.TransferType == kControl && usb.Id == 0) {
    notes_.push_back({record_.Index, usb.Device, ParseNote(std::string(record_.Data.begin(), record_.Data.end()))});
  }  // lost records (device 0, pcap_writer.h) leave a gap that a request may find
  return true;
}

void TReplayIndex::Submit(TReplayRecord& record) {
  auto transfer = std::make_shared<TReplayTransfer>();
  transfer->Index = record.Index;
  transfer->Device = record.Usb.Device;
  transfer->Endpoint = record.Usb.Endpoint;
  transfer->TransferType = record.Usb.TransferType;
  std::copy(record.Usb.Setup, record.Usb.Setup + 8, transfer->Setup);
  transfer->Asked = record.Usb.Length;
  transfer->SubmitUs = record.TimeMicroseconds();
  // Swapping moves the bytes without a copy. Only OUT data is kept here; IN data arrives with the
  // completion.
  if (!(record.Usb.Endpoint & 0x80)) transfer->Sent.swap(record.Data);
  bytes_ += transfer->Sent.size();
  bool control = transfer->Control();
  queues_[KeyOf(transfer->Device, control, transfer->Endpoint)].push_back(transfer);
  unasked_.insert(transfer->Index);
  // If an id comes back before its completion was read, the new transfer takes the entry and the
  // earlier one stays not Done.
  inFlight_[record.Usb.Id] = std::move(transfer);
}

void TReplayIndex::Complete(TReplayRecord& record) {
  auto found = inFlight_.find(record.Usb.Id);
  if (found == inFlight_.end()) return;  // its submit was lost, or came before the recording started
  TReplayTransfer& transfer = *found->second;
  transfer.DoneIndex = record.Index;
  transfer.DoneUs = record.TimeMicroseconds();
  transfer.Win32 = static_cast<uint32_t>(record.Usb.StartFrame);
  transfer.Moved = record.Usb.Length;
  if (record.Usb.Endpoint & 0x80) transfer.Received.swap(record.Data);
  if (unasked_.count(transfer.Index)) bytes_ += transfer.Received.size();  // else its request holds it
  inFlight_.erase(found);
}

void TReplayIndex::Take(uint16_t key, size_t position) {
  std::deque<TReplayTransferRef>& queue = queues_[key];
  const TReplayTransfer& transfer = *queue[position];
  // A transfer taken before its completion has no Received bytes yet; Complete then finds it gone
  // from unasked_ and adds none, so the count stays balanced.
  bytes_ -= transfer.Sent.size() + transfer.Received.size();
  unasked_.erase(transfer.Index);
  // Erased last, because the queue may hold the final reference to `transfer`.
  queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(position));
}

}  // namespace travix::sim
