/*
 * Turns list text into pairs of product ID and image, then answers lookups against them.
 * BuildFirmwareList takes each usable line through ReadImage, which cleans the file's text and
 * hands it to the HEX parser; a line that fails is dropped and the rest go on. IDs are masked to
 * 15 bits both when stored and when looked up, so the two sides compare equal.
 */
#include "families/auxiliary/firmware/firmware_list.h"

#include <algorithm>

#include "families/auxiliary/firmware/text_utils.h"

namespace travix::firmware {

namespace {

constexpr uint16_t kProductIdMask = 0x7FFF;

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

// Blanks and control characters (codes 32 and below) at either end.
std::string TrimControls(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32) --last;
  return text.substr(first, last - first);
}

// The chunks of one file; empty when it cannot be used.
THexChunks ReadImage(const std::string& path, const TFileReader& readFile) {
  // The ends are trimmed because a last line holding only a space is not empty and would make the
  // parser reject the whole file.
  try {
    std::string text;
    if (!readFile(path, text)) return {};
    return ParseIntelHex(SplitLines(Upper(TrimControls(text))));
  } catch (const std::exception&) {
    return {};  // a file that cannot be read is skipped like a bad one
  }
}

}  // namespace

TFirmwareList BuildFirmwareList(const std::string& listText, const TFileReader& readFile) {
  TFirmwareList list;
  for (const std::string& line : SplitLines(listText)) {
    if (line.empty() || line[0] == ';') continue;
    auto [pid, path] = SplitAt(line, '=');
    if (pid.empty() || path.empty() || !IsHexString(pid)) continue;
    THexChunks chunks = ReadImage(path, readFile);
    if (chunks.empty()) continue;
    list.push_back({uint16_t(HexToInt(pid) & kProductIdMask), std::move(chunks)});
  }
  return list;
}

const TPIDFirmData* FindFirmware(const TFirmwareList& list, uint16_t productId) {
  productId &= kProductIdMask;
  // Searched from the back so that the later duplicate wins. The result points into the list and
  // lasts only while the list is unchanged.
  auto found = std::find_if(list.rbegin(), list.rend(), [&](const TPIDFirmData& entry) { return entry.PID == productId; });
  return found == list.rend() ? nullptr : &*found;
}

bool ProductIdOfPath(const std::string& path, uint16_t& productId) {
  // Upper keeps the length, so the position also fits the original path. "pid_8613" gives 0x8613 &
  // 0x7FFF = 0x0613.
  size_t at = Upper(path).find("PID_");
  if (at == std::string::npos) return false;
  std::string digits = path.substr(at + 4, 4);
  if (!IsHexString(digits)) return false;
  productId = uint16_t(HexToInt(digits) & kProductIdMask);
  return true;
}

}  // namespace travix::firmware
