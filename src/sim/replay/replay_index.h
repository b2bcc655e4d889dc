// The look-ahead of a replay: the recording read forward only as far as the requests need,
// its transfers queued per device and endpoint in recorded order, the device notes kept until
// the replay has passed them. Not thread-safe: the session guards it.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "usbhost/record/device_notes.h"
#include "usbhost/record/replay_reader.h"

namespace travix::sim {

// One recorded transfer: its submit and, once read, its completion.
struct TReplayTransfer {
  uint64_t Index = 0;      // the submit's packet number
  uint64_t DoneIndex = 0;  // the completion's; 0 until it is read
  uint8_t Device = 0, Endpoint = 0, TransferType = 0;
  uint8_t Setup[8] = {};
  uint32_t Asked = 0;
  int64_t SubmitUs = 0, DoneUs = 0;
  uint32_t Win32 = 0, Moved = 0;
  std::vector<uint8_t> Sent;      // OUT data
  std::vector<uint8_t> Received;  // IN data
  bool Control() const { return TransferType == usbhost::record::kControl; }
  bool Done() const { return DoneIndex != 0; }
};
using TReplayTransferRef = std::shared_ptr<TReplayTransfer>;

struct TReplayNote {
  uint64_t Index = 0;
  uint8_t Device = 0;
  usbhost::record::TDeviceNote Note;
};

class TReplayIndex {
 public:
  // The most data held read ahead of the requests.
  static constexpr size_t kLookAheadBytes = size_t{256} << 20;

  uint32_t Open(const char* path) { return reader_.Open(path); }
  // Reads one packet more: false at the end of the file, after damage or with the look-ahead full.
  bool ReadOne();
  bool Full() const { return bytes_ >= kLookAheadBytes; }
  bool Ended() const { return end_ != 0; }
  // kReplayEmpty for the file's end, kReplayDamaged (or 8) where reading stopped.
  uint32_t EndCode() const { return end_; }
  uint64_t PacketsRead() const { return read_; }

  // A device's queue: control transfers (both directions) share one, each bulk endpoint has its own.
  static uint16_t KeyOf(uint8_t device, bool control, uint8_t endpoint) {
    return uint16_t(device << 8 | (control ? 0 : endpoint));
  }
  std::deque<TReplayTransferRef>& Queue(uint16_t key) { return queues_[key]; }
  // Marks a queued transfer as asked for and removes it from its queue.
  void Take(uint16_t key, size_t position);
  // Every packet before this number has been asked for or is no transfer.
  uint64_t Watermark() const { return unasked_.empty() ? read_ + 1 : *unasked_.begin(); }
  bool AllAsked() const { return unasked_.empty(); }

  std::deque<TReplayNote>& Notes() { return notes_; }

 private:
  void Submit(usbhost::record::TReplayRecord& record);
  void Complete(usbhost::record::TReplayRecord& record);

  usbhost::record::TReplayReader reader_;
  usbhost::record::TReplayRecord record_;
  std::map<uint16_t, std::deque<TReplayTransferRef>> queues_;
  std::unordered_map<uint64_t, TReplayTransferRef> inFlight_;  // by URB id, until completed
  std::set<uint64_t> unasked_;
  std::deque<TReplayNote> notes_;
  size_t bytes_ = 0;
  uint64_t read_ = 0;
  uint32_t end_ = 0;
};

}  // namespace travix::sim
