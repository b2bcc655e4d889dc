/*
 * Serialises recorder events into a pcap file, each as a packet header, a usbmon header and the
 * captured data. The constructor writes the file header, so it precedes every packet. The writer
 * owns the FILE from then on, and Close ends its use. It has no lock of its own; the recorder's
 * writer thread does the writing.
 */
#include "usbhost/record/pcap_writer.h"

#include <algorithm>
#include <cstring>

#include "usbhost/record/usbmon_format.h"

namespace travix::usbhost::record {

TEvent LossMarker(uint64_t lost, int64_t firstLostTime) {
  TEvent marker;
  marker.Type = 'E';
  marker.TransferType = kBulk;
  marker.Device = kSideDevice;
  marker.TimeMicroseconds = firstLostTime;
  marker.Status = kLostStatus;
  // The count is clamped to the 32-bit field instead of wrapping to a small number.
  marker.Length = static_cast<uint32_t>(std::min<uint64_t>(lost, UINT32_MAX));
  return marker;
}

TPcapWriter::TPcapWriter(FILE* file) : file_(file) {
  TPcapFileHeader header;
  std::fwrite(&header, sizeof header, 1, file_);
}

namespace {

// In usbmon a flag of 0 means the setup or data bytes are present. Otherwise '-' marks a missing
// setup, and '<' or '>' tells the direction from the endpoint's top bit. A time of 1500000
// microseconds splits into 1 s and 500000 us.
TUsbmonHeader UsbmonHeaderOf(const TEvent& event, uint32_t captured) {
  TUsbmonHeader header = {};
  header.Id = event.Id;
  header.Type = event.Type;
  header.TransferType = event.TransferType;
  header.Endpoint = event.Endpoint;
  header.Device = event.Device;
  header.Bus = kBus;
  header.SetupFlag = event.HasSetup ? 0 : '-';
  header.DataFlag = captured ? 0 : (event.Endpoint & 0x80 ? '<' : '>');
  header.Seconds = event.TimeMicroseconds / 1000000;
  header.Microseconds = static_cast<int32_t>(event.TimeMicroseconds % 1000000);
  header.Status = event.Status;
  header.Length = event.Length;
  header.CapturedLength = captured;
  std::memcpy(header.Setup, event.Setup, sizeof header.Setup);
  // Carries the Win32 code in a field that usbmon uses for isochronous transfers.
  header.StartFrame = static_cast<int32_t>(event.Win32);
  return header;
}

}  // namespace

void TPcapWriter::Write(const TEvent& event) {
  if (!file_) return;
  // Header and data together must fit the snap length, so longer data is cut here. The usbmon
  // Length still holds the event's full length.
  uint32_t captured = static_cast<uint32_t>(std::min<size_t>(event.Data.size(), kSnapLength - sizeof(TUsbmonHeader)));
  TUsbmonHeader usbmon = UsbmonHeaderOf(event, captured);
  uint32_t packetLength = static_cast<uint32_t>(sizeof usbmon) + captured;
  TPcapPacketHeader packet = {static_cast<uint32_t>(usbmon.Seconds), static_cast<uint32_t>(usbmon.Microseconds),
                              packetLength, packetLength};
  std::fwrite(&packet, sizeof packet, 1, file_);
  std::fwrite(&usbmon, sizeof usbmon, 1, file_);
  if (captured) std::fwrite(event.Data.data(), 1, captured, file_);
}

void TPcapWriter::Flush() {
  if (file_) std::fflush(file_);
}

// Clearing the pointer makes a second Close harmless, which the destructor relies on after the
// writer thread has closed the file. Write and Flush then do nothing.
void TPcapWriter::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

}  // namespace travix::usbhost::record
