// The firmware list: lines "product ID=file path" naming Intel HEX images, read into entries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "families/auxiliary/firmware/intel_hex.h"

namespace travix::firmware {

struct TPIDFirmData {
  uint16_t PID;  // the low 15 bits of the product ID
  THexChunks FirmContent;
};

using TFirmwareList = std::vector<TPIDFirmData>;

// Reads a file's whole text; false when there is none to read.
using TFileReader = std::function<bool(const std::string& path, std::string& text)>;

// The entries of the list text, in list order. Empty lines and lines beginning with ";" are
// comments; a line is skipped when its product ID is empty or not hexadecimal, its path is
// empty, or its file cannot be read, is no valid Intel HEX text or holds no data record.
TFirmwareList BuildFirmwareList(const std::string& listText, const TFileReader& readFile);

// The image for a product ID (bit 15 ignored); the later of two entries wins. Null for none.
const TPIDFirmData* FindFirmware(const TFirmwareList& list, uint16_t productId);

// The product ID in a device path ("PID_" and up to four hexadecimal digits, any case), bit 15
// cleared. False when the path names none.
bool ProductIdOfPath(const std::string& path, uint16_t& productId);

}  // namespace travix::firmware
