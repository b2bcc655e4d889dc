/*
 * Decides whether a request equals a recorded transfer, and puts either one into words. Matches
 * compares kind, then setup packet or endpoint and length, then the data sent. Both Describe
 * overloads build on the same text helpers, so a recorded and a live request read alike. The
 * device number is not compared, so the caller must offer transfers of the right device.
 */
#include "sim/replay/replay_match.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace travix::sim {

namespace {

constexpr size_t kShownBytes = 8;

std::string ControlText(const uint8_t setup[8]) {
  char text[96];
  // The setup packet's 16-bit fields are little-endian: bytes 34 12 print as 1234.
  std::snprintf(text, sizeof text, "control %02X %02X value %04X index %04X length %u", setup[0], setup[1],
                setup[2] | setup[3] << 8, setup[4] | setup[5] << 8, unsigned(setup[6] | setup[7] << 8));
  return text;
}

std::string BulkText(uint8_t endpoint, uint32_t length) {
  char text[64];
  std::snprintf(text, sizeof text, "bulk %s 0x%02X %u bytes", endpoint & 0x80 ? "IN" : "OUT", endpoint, length);
  return text;
}

std::string DataText(const uint8_t* data, size_t size) {
  if (!data || size == 0) return {};
  std::string text = " sending";
  // Exactly a space, two digits and the terminator.
  char hex[4];
  for (size_t i = 0; i < std::min(size, kShownBytes); ++i) {
    std::snprintf(hex, sizeof hex, " %02X", data[i]);
    text += hex;
  }
  return size > kShownBytes ? text + " ..." : text;
}

void SetupBytes(const TTransfer& request, uint8_t setup[8]) {
  const auto& s = request.Setup;
  // Written out low byte first to give the same layout as the recorded setup, so the two can be
  // compared with memcmp.
  const uint8_t bytes[8] = {s.RequestType, s.Request, uint8_t(s.Value), uint8_t(s.Value >> 8),
                            uint8_t(s.Index), uint8_t(s.Index >> 8), uint8_t(s.Length), uint8_t(s.Length >> 8)};
  std::memcpy(setup, bytes, 8);
}

bool SameSent(const std::vector<uint8_t>& sent, const uint8_t* data, uint32_t length) {
  // A recorded data stage is cut at the capture's snap length at most: the bytes kept must agree.
  if (sent.size() > length) return false;
  // Only the recorded bytes are compared: 64 kept of a 512-byte request match if those 64 agree.
  // With none kept, any data passes, even null.
  return sent.empty() || (data && std::memcmp(sent.data(), data, sent.size()) == 0);
}

}  // namespace

bool IsControl(const TTransfer& transfer) { return transfer.Kind == tkControl; }

uint8_t EndpointOf(const TTransfer& transfer) {
  // A control transfer yields just its direction bit, 0xC0 giving 0x80 and 0x40 giving 0, so
  // callers can test 0x80 for IN on either kind.
  return IsControl(transfer) ? uint8_t(transfer.Setup.RequestType & 0x80) : transfer.PipeId;
}

bool Matches(const TReplayTransfer& recorded, const TTransfer& request) {
  if (recorded.Control() != IsControl(request)) return false;
  bool in = EndpointOf(request) & 0x80;
  if (IsControl(request)) {
    uint8_t setup[8];
    SetupBytes(request, setup);
    if (std::memcmp(setup, recorded.Setup, 8) != 0) return false;
    // The setup bytes already cover direction and length. What an IN request receives is no part
    // of the match.
    return in || SameSent(recorded.Sent, request.Data, request.Setup.Length);
  }
  if (recorded.Endpoint != request.PipeId || recorded.Asked != request.Length) return false;
  return in || SameSent(recorded.Sent, request.Data, request.Length);
}

std::string Describe(const TReplayTransfer& recorded) {
  // An IN transfer has nothing in Sent, so DataText adds nothing for it.
  if (recorded.Control()) return ControlText(recorded.Setup) + DataText(recorded.Sent.data(), recorded.Sent.size());
  return BulkText(recorded.Endpoint, recorded.Asked) + DataText(recorded.Sent.data(), recorded.Sent.size());
}

std::string Describe(const TTransfer& request) {
  bool in = EndpointOf(request) & 0x80;
  // A control request's length comes from its setup packet, as in Matches.
  uint32_t length = IsControl(request) ? request.Setup.Length : request.Length;
  std::string sent = in ? std::string() : DataText(request.Data, length);
  if (!IsControl(request)) return BulkText(request.PipeId, request.Length) + sent;
  uint8_t setup[8];
  SetupBytes(request, setup);
  return ControlText(setup) + sent;
}

}  // namespace travix::sim
