/*
 * Turns a numeric result code into one line of text, using a fixed table of codes, names and
 * meanings. FormatResultCode looks the code up through FindResultCode and builds the text from the
 * row, or a general text when there is none. TRAVIX_GetErrorText carries that text over the C
 * interface into a buffer the caller owns. The table is constant and no state is kept between
 * calls, so they need no set order.
 */
#include "core/result_codes.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "api/impl.h"

namespace travix {

// The rows stand in ascending order for the reader; the lookup is a linear scan and does not
// depend on it. Each code has one row, and if one were repeated, the first would win.
static constexpr TResultCode kResultCodes[] = {
    {0, "ERROR_SUCCESS", "success"},
    {1, "ERROR_INVALID_FUNCTION", "the driver does not know the request"},
    {2, "ERROR_FILE_NOT_FOUND", "no device for the index; nothing running to act on"},
    {4, "ERROR_TOO_MANY_OPEN_FILES", "already open, or another stream owns the device"},
    {5, "ERROR_ACCESS_DENIED", "access denied (device permissions: see travix doctor)"},
    {6, "ERROR_INVALID_HANDLE", "the slot holds neither a device nor a removed device"},
    {8, "ERROR_NOT_ENOUGH_MEMORY", "not enough memory for the transfer"},
    {13, "ERROR_INVALID_DATA", "data out of bounds or unreadable"},
    {14, "ERROR_OUTOFMEMORY", "no memory, or a count too large"},
    {21, "ERROR_NOT_READY", "not ready: the queue is full, or a setup step is missing"},
    {24, "ERROR_BAD_LENGTH", "a byte count beyond its area or limit"},
    {25, "ERROR_SEEK", "an address or flash sector out of range"},
    {30, "ERROR_READ_FAULT", "the device descriptor came back short"},
    {31, "ERROR_GEN_FAILURE", "a transfer failed without a system error code"},
    {32, "ERROR_SHARING_VIOLATION", "the device is open elsewhere"},
    {38, "ERROR_HANDLE_EOF", "nothing running to end; a file or transfer came up short"},
    {50, "ERROR_NOT_SUPPORTED", "not supported by this device, driver path or firmware"},
    {52, "ERROR_DUP_NAME", "several devices where exactly one was required"},
    {87, "ERROR_INVALID_PARAMETER", "a bad argument"},
    {112, "ERROR_DISK_FULL", "the disk is full"},
    {121, "ERROR_SEM_TIMEOUT", "the transfer timed out"},
    {122, "ERROR_INSUFFICIENT_BUFFER", "the buffer is too small; the size argument holds the size needed"},
    {126, "ERROR_MOD_NOT_FOUND", "unknown calibration keyword or module"},
    {170, "ERROR_BUSY", "the device or interface is busy"},
    {183, "ERROR_ALREADY_EXISTS", "the output clock runs already"},
    {234, "ERROR_MORE_DATA", "the device sent more data than asked for"},
    {487, "ERROR_INVALID_ADDRESS", "a channel, port, line, counter, gate or mode out of range"},
    {995, "ERROR_OPERATION_ABORTED", "the operation was aborted"},
    {998, "ERROR_NOACCESS", "the caller's memory cannot be read or written"},
    {1104, "ERROR_NO_DATA_DETECTED", "no pulse width recorded since the last fetch"},
    {1167, "ERROR_DEVICE_NOT_CONNECTED", "the device is not connected"},
    {1349, "ERROR_BAD_TOKEN_TYPE", "the device lacks the feature"},
    {1359, "ERROR_INTERNAL_ERROR", "an exception was caught inside the function"},
    {1413, "ERROR_INVALID_INDEX", "a device index of 32 or more that is not special"},
    {1460, "ERROR_TIMEOUT", "a trigger, scan or read ran out of time"},
    {1617, "ERROR_DEVICE_REMOVED", "the device is gone; its slot is in the removed state"},
    {1784, "ERROR_INVALID_USER_BUFFER", "a streaming buffer or ring size that is not acceptable"},
};

// Code 87 gives "ERROR_INVALID_PARAMETER (87): a bad argument"; code 3 has no row and gives the
// "system error 3" text.
std::string FormatResultCode(uint32_t code) {
  if (const TResultCode* row = FindResultCode(code))
    return std::string(row->Name) + " (" + std::to_string(code) + "): " + row->Meaning;
  return "system error " + std::to_string(code) + ": passed on unchanged from the driver or system";
}

// The pointer leads into the static table, so it stays valid while the library is loaded and the
// caller must not free it.
const TResultCode* FindResultCode(uint32_t code) {
  for (const TResultCode& row : kResultCodes)
    if (row.Code == code) return &row;
  return nullptr;
}

}  // namespace travix

namespace travix::impl {

uint32_t TRAVIX_GetErrorText(uint32_t Code, char* pText, uint32_t* pTextSize) {
  if (pTextSize == nullptr) return 87;
  std::string text = FormatResultCode(Code);
  // The room must be read before the next line overwrites it with the text's length, which leaves
  // out the ending zero.
  uint32_t room = *pTextSize;
  *pTextSize = static_cast<uint32_t>(text.size());
  // Answered before pText is looked at, so a caller can ask for the length with a null buffer and
  // a size of 0. It also keeps room - 1 below from wrapping.
  if (room == 0) return 122;
  if (pText == nullptr) return 998;
  size_t copied = std::min<size_t>(text.size(), room - 1);
  std::memcpy(pText, text.data(), copied);
  pText[copied] = '\0';
  // A cut text is still ended with a zero and reported as 122. The text for code 0 has 26
  // characters: room for 27 returns 0, while room for 26 copies 25 characters and returns 122.
  return copied == text.size() ? 0 : 122;
}

}  // namespace travix::impl
