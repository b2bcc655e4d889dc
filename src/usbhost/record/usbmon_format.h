// The capture format of a recording: classic pcap, link type 220 (LINKTYPE_USB_LINUX_MMAPPED),
// each packet a 64-byte usbmon header and the data bytes, so Wireshark and tshark decode it.
#pragma once

#include <cstdint>

namespace travix::usbhost::record {

constexpr uint32_t kPcapMagic = 0xA1B2C3D4u;  // microsecond timestamps, host byte order
constexpr uint32_t kLinkTypeUsbMmapped = 220;
constexpr uint32_t kSnapLength = 0x40000;

#pragma pack(push, 1)
struct TPcapFileHeader {
  uint32_t Magic = kPcapMagic;
  uint16_t VersionMajor = 2, VersionMinor = 4;
  int32_t ThisZone = 0;
  uint32_t SigFigs = 0;
  uint32_t SnapLength = kSnapLength;
  uint32_t LinkType = kLinkTypeUsbMmapped;
};

struct TPcapPacketHeader {
  uint32_t Seconds, Microseconds, CapturedLength, OriginalLength;
};

// The kernel's struct usbmon_packet (mmapped form), in host byte order as usbmon writes it.
struct TUsbmonHeader {
  uint64_t Id;           // the URB: a submit and its completion share it
  uint8_t Type;          // 'S' submit, 'C' completion, 'E' error
  uint8_t TransferType;  // 2 control, 3 bulk
  uint8_t Endpoint;      // with 0x80 for IN
  uint8_t Device;
  uint16_t Bus;
  uint8_t SetupFlag;  // 0 when Setup holds the setup packet, '-' otherwise
  uint8_t DataFlag;   // 0 when data follows, '<' or '>' otherwise
  int64_t Seconds;
  int32_t Microseconds;
  int32_t Status;          // 0 or -errno; -EINPROGRESS in a submit
  uint32_t Length;         // submit: bytes asked; completion: bytes moved
  uint32_t CapturedLength;  // data bytes that follow the header
  uint8_t Setup[8];
  int32_t Interval;
  int32_t StartFrame;  // completions: the library's own Win32 result (usbmon has no use for it here)
  uint32_t TransferFlags;
  uint32_t DescriptorCount;
};
#pragma pack(pop)

static_assert(sizeof(TPcapFileHeader) == 24);
static_assert(sizeof(TUsbmonHeader) == 64);

constexpr uint8_t kControl = 2, kBulk = 3;
constexpr uint16_t kBus = 1;
constexpr int32_t kInProgress = -115;  // -EINPROGRESS

// The usbmon status the kernel would report for a Win32 transfer result.
int32_t UsbmonStatus(uint32_t win32Code);

}  // namespace travix::usbhost::record
