#include "usbhost/record/replay_reader.h"

#include <cerrno>
#include <new>


namespace travix::usbhost::record {

namespace {

// The largest packet a capture of ours holds (the writer cuts data to the snap length); a
// length beyond it is damage, and allocating it could take the process down.
constexpr uint32_t kMaxPacket = kSnapLength;
constexpr size_t kReadBuffer = 1u << 20;

uint32_t OpenError(int error) {
  switch (error) {
    case ENOENT: return 2;   // ERROR_FILE_NOT_FOUND
    case ENOTDIR: return 3;  // ERROR_PATH_NOT_FOUND
    case EACCES: case EPERM: return 5;
    default: return 110;  // ERROR_OPEN_FAILED
  }
}

bool Consistent(const TPcapPacketHeader& packet, const TUsbmonHeader& usb) {
  if (usb.CapturedLength != packet.CapturedLength - sizeof usb) return false;
  if (usb.Type != 'S' && usb.Type != 'C' && usb.Type != 'E') return false;
  if (usb.TransferType > kBulk) return false;
  // The data of a transfer is never more than its length says.
  return usb.Type == 'E' || usb.CapturedLength <= usb.Length;
}

}  // namespace

TReplayReader::~TReplayReader() {
  if (file_) std::fclose(file_);
}

uint32_t TReplayReader::Open(const char* path) {
  if (!path || !*path) return 87;
  file_ = std::fopen(path, "rb");
  if (!file_) return OpenError(errno);
  std::setvbuf(file_, nullptr, _IOFBF, kReadBuffer);
  TPcapFileHeader header;
  if (std::fread(&header, sizeof header, 1, file_) != 1) return kReplayEmpty;
  // Byte-swapped, nanosecond and pcapng files are not what the recorder writes.
  if (header.Magic != kPcapMagic || header.LinkType != kLinkTypeUsbMmapped) return kReplayNotUsbmon;
  return 0;
}

uint32_t TReplayReader::Next(TReplayRecord& record) {
  if (!file_ || bStopped_) return kReplayEmpty;
  TPcapPacketHeader packet;
  size_t got = std::fread(&packet, 1, sizeof packet, file_);
  if (got == 0) return bStopped_ = true, kReplayEmpty;
  bStopped_ = true;  // until this packet proves whole
  if (got != sizeof packet) return kReplayDamaged;
  if (packet.CapturedLength < sizeof(TUsbmonHeader) || packet.CapturedLength > kMaxPacket ||
      packet.CapturedLength > packet.OriginalLength)
    return kReplayDamaged;
  if (std::fread(&record.Usb, sizeof record.Usb, 1, file_) != 1) return kReplayDamaged;
  if (!Consistent(packet, record.Usb)) return kReplayDamaged;
  try {
    record.Data.resize(record.Usb.CapturedLength);
  } catch (const std::bad_alloc&) {
    return 8;
  }
  if (!record.Data.empty() && std::fread(record.Data.data(), record.Data.size(), 1, file_) != 1) return kReplayDamaged;
  record.Index = ++read_;
  bStopped_ = false;
  return 0;
}

}  // namespace travix::usbhost::record
