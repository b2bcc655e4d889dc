// The travix command-line tool: shared pieces of the commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace travix::cli {

struct TArgs {
  std::vector<std::string> Words;  // the command's own arguments, options removed
  std::string Simulate;            // --simulate PID[:PATH][,...]
};

using TCommand = int (*)(const TArgs& args);

// Attaches the simulated devices named by --simulate and lets the library find them.
// Returns false (after printing why) when the list cannot be read.
bool AttachSimulated(const std::string& list);

// The text of a library result code ("0 success", "1617 device removed", ...).
std::string ResultText(uint32_t code);

// DEVICE arguments: a slot number, "first" or "only". Prints why when the text is neither.
bool ParseDevice(const std::string& text, uint32_t& index);
// A number in decimal, or hexadecimal with 0x.
bool ParseNumber(const std::string& text, uint32_t& value);
// Hexadecimal bytes ("0A1B", "0a 1b", "0A:1B"); false for an odd or empty digit string.
bool ParseHexBytes(const std::string& text, std::vector<uint8_t>& bytes);
// Prints bytes 16 to a line, each line led by its address.
void HexDump(uint32_t address, const std::vector<uint8_t>& bytes);
// Prints "travix: WHAT: CODE MEANING" and gives the exit status of a failed command.
int Fail(const char* what, uint32_t code);

int CmdList(const TArgs& args);
int CmdInfo(const TArgs& args);
int CmdEeprom(const TArgs& args);

// ---- dio ----
int CmdDio(const TArgs& args);
// ---- end dio ----

// ---- counter ----
int CmdCounter(const TArgs& args);
// ---- end counter ----

// ---- adc ----
int CmdAdc(const TArgs& args);
// ---- end adc ----

// ---- adcbulk ----
// "adc acquire [DEVICE] --bytes N --out FILE" (Words[0] is "acquire"): the adc command's
// acquire subcommand.
int CmdAdcAcquire(const TArgs& args);
// ---- end adcbulk ----

// ---- adcstream ----
int CmdAdcStream(const TArgs& args);
// ---- end adcstream ----

// ---- dac ----
int CmdDac(const TArgs& args);
// ---- end dac ----

// ---- auxiliary ----
int CmdFirmware(const TArgs& args);
int CmdReset(const TArgs& args);
int CmdDefaults(const TArgs& args);
// ---- end auxiliary ----

}  // namespace travix::cli
