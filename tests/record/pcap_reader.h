// Reads a recording back: the pcap file header and each packet's usbmon header and data.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "usbhost/record/usbmon_format.h"

namespace travix::test {

// Loads a recorded pcap file whole into memory and walks it packet by packet, splitting each into
// its usbmon header and the data behind it. Packets read before a fault stay in the list, so a
// test must check Valid first.
struct TPacket {
  usbhost::record::TUsbmonHeader Usb;
  std::vector<uint8_t> Data;

  uint8_t Request() const { return Usb.Setup[1]; }
  // The setup packet is little-endian: bytes 00 80 give 0x8000.
  uint16_t Value() const { return uint16_t(Usb.Setup[2] | Usb.Setup[3] << 8); }
  std::string Text() const { return std::string(Data.begin(), Data.end()); }
};

struct TCapture {
  bool Valid = false;  // the file header is pcap, usbmon, and every packet is whole
  std::vector<TPacket> Packets;
};

inline TCapture ReadCapture(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  TCapture capture;
  usbhost::record::TPcapFileHeader header;
  if (bytes.size() < sizeof header) return capture;
  std::memcpy(&header, bytes.data(), sizeof header);
  if (header.Magic != usbhost::record::kPcapMagic || header.LinkType != 220) return capture;
  size_t at = sizeof header;
  while (at < bytes.size()) {
    usbhost::record::TPcapPacketHeader packet;
    if (bytes.size() - at < sizeof packet) return capture;
    std::memcpy(&packet, bytes.data() + at, sizeof packet);
    at += sizeof packet;
    // The lower bound keeps the 64-byte copy and the subtraction below valid; the upper one stops
    // a cut-off packet from being read past the end.
    if (packet.CapturedLength < 64 || bytes.size() - at < packet.CapturedLength) return capture;
    TPacket read;
    std::memcpy(&read.Usb, bytes.data() + at, 64);
    // Both headers must agree: 68 captured bytes mean 4 of data.
    if (read.Usb.CapturedLength != packet.CapturedLength - 64) return capture;
    read.Data.assign(bytes.begin() + at + 64, bytes.begin() + at + packet.CapturedLength);
    at += packet.CapturedLength;
    capture.Packets.push_back(std::move(read));
  }
  capture.Valid = true;
  return capture;
}

}  // namespace travix::test
