#include "families/auxiliary/firmware/intel_hex.h"

#include "families/auxiliary/firmware/text_utils.h"

namespace travix::firmware {

namespace {

// ":" count(2) address(4) type(2) checksum(2): the shortest record.
constexpr size_t kRecordFrame = 11;

// A damaged record (cut short, count off, a digit changed) must not reach a device.
bool RecordChecks(const std::string& line) {
  if (line.size() < kRecordFrame || line[0] != ':' || line.size() % 2 == 0) return false;
  if (!IsHexString(line.substr(1))) return false;
  std::vector<uint8_t> bytes = HexToBytes(line.substr(1));
  if (bytes[0] != bytes.size() - 5) return false;
  uint8_t sum = 0;
  for (uint8_t byte : bytes) sum = uint8_t(sum + byte);
  return sum == 0;
}

}  // namespace

THexChunks ParseIntelHex(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    if (!line.empty() && !RecordChecks(line)) return {};
  THexChunks chunks;
  for (const std::string& line : lines) {
    if (line.empty() || line.compare(7, 2, "00") != 0) continue;
    chunks.push_back({uint16_t(HexToInt(line.substr(3, 4))), HexToBytes(line.substr(9, line.size() - 11))});
  }
  return chunks;
}

}  // namespace travix::firmware
