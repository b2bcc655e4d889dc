// The travix command-line tool: shared pieces of the commands.
//
// Each command file registers its commands on the argument parser with one function
// (AddXxxCommands); main.cpp lists those functions in one table. A command's callback only
// records the work to do in TContext::Action: the work runs once every option is read and the
// simulated devices are plugged in.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "travix/travix.h"

namespace travix::cli {

struct TContext {
  std::string Simulate;         // --simulate PID[:PATH][,...]
  std::string Record;           // --record FILE: the command's USB transfers as a pcap file
  std::string Replay;           // --replay FILE: a recording answers in place of the devices
  std::function<int()> Action;  // the chosen command's work; returns the exit status
};

using TRegister = void (*)(CLI::App& app, TContext& ctx);

// Exit statuses: a failed device call, a bad argument.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Result codes of the library the tool tells apart (travix.h lists them).
constexpr uint32_t kCodeNoDevice = 2;        // ERROR_FILE_NOT_FOUND: no device for the index
constexpr uint32_t kCodeNotSupported = 50;   // ERROR_NOT_SUPPORTED
constexpr uint32_t kCodeNoFeature = 1349;    // ERROR_BAD_TOKEN_TYPE: the device lacks the feature

// Makes `work` the command's action when `command` is chosen.
void OnRun(CLI::App* command, TContext& ctx, std::function<int()> work);

// A DEVICE positional (or option): a slot number, "first" or "only".
CLI::Option* AddDevice(CLI::App* command, uint32_t& device, const std::string& name = "DEVICE");
// A list of devices, "0,1": each as AddDevice's.
CLI::Option* AddDevices(CLI::App* command, std::vector<uint32_t>& devices, const std::string& name, const std::string& help);
// info's DEVICE, which may name a recording file instead: a device becomes its index's number.
CLI::Option* AddDeviceOrFile(CLI::App* command, std::string& text);
// A size with an optional suffix (64k, 1M: factors of 1024), at most `max`.
CLI::Option* AddSize(CLI::App* command, const std::string& name, uint32_t& size, const std::string& help,
                     uint64_t max = 0xFFFFFFFFull);
// A real number: finite, and above 0 or from 0. Every floating option is added here, since
// CLI11's own range checks let NaN through.
enum class TReal { Positive, NonNegative };
CLI::Option* AddReal(CLI::App* command, const std::string& name, double& value, const std::string& help, TReal kind);
// A --json flag.
CLI::Option* AddJson(CLI::App* command, bool& bJson);

// Attaches the simulated devices named by --simulate and lets the library find them.
// Returns false (after printing why) when the list cannot be read.
bool AttachSimulated(const std::string& list);

// The text of a library result code ("ERROR_... (1617): ...").
std::string ResultText(uint32_t code);
// What became of one device of a firmware load ("loaded", "skipped: ...").
const char* FirmwareOutcomeText(const TTravixFirmwareReport& report);
// What the device can do (TRAVIX_QueryCapabilities): 0, or the library's code.
uint32_t QueryCaps(uint32_t device, TTravixCapabilities& caps);
// The digital output image the library last wrote (TRAVIX_ReadDIOImage): 0, or the library's code.
uint32_t ReadDioImage(uint32_t device, std::vector<uint8_t>& image);

// A number in decimal, or hexadecimal with 0x.
bool ParseNumber(const std::string& text, uint32_t& value);
// Hexadecimal bytes ("0A1B", "0a 1b", "0A:1B"); false for an odd or empty digit string.
bool ParseHexBytes(const std::string& text, std::vector<uint8_t>& bytes);
// A CLI11 check that the text is hexadecimal bytes.
CLI::Validator HexBytesCheck();
// Closes a file the tool wrote; false when a write or the close failed (the data is not all there).
bool CloseFile(FILE* file);
// Prints bytes 16 to a line, each line led by its address.
void HexDump(uint32_t address, const std::vector<uint8_t>& bytes);
// Prints "travix: CALL: NAME (CODE): meaning" and gives the exit status of a failed command.
int Fail(const char* call, uint32_t code);
// Prints "travix COMMAND: MESSAGE" (message: "COMMAND: what is wrong") for an argument the parser
// could not judge alone; gives status 2.
int UsageError(const std::string& message);
// Prints "travix: cannot write PATH: reason" and gives status 1.
int WriteError(const std::string& path);

// True when standard error is a terminal (progress bars, colours).
bool StderrIsTerminal();
// Ctrl-C (and a polite kill) set a flag instead of ending the process: a streaming command
// polls Interrupted() and ends its stream the normal way, so its file is complete and closed.
void CatchInterrupts();
bool Interrupted();

// The library's version and its product table's revision, as --version prints them.
std::string VersionText();

// The scan the device's ADC configuration block describes (a single channel when it has none).
struct TScanShape {
  uint32_t First = 0;
  uint32_t Width = 1;
  uint32_t Conversions = 1;
  uint32_t MuxChannels = 16;
  uint8_t RangeCodes[16] = {};
  uint32_t Samples() const { return Width * Conversions; }
  uint32_t Channel(uint32_t column) const;  // the channel of a sample's place in the scan
  void Range(uint32_t column, double& low, double& high) const;  // the column's input range in volts
  double Volts(uint32_t column, uint16_t counts) const;
};
TScanShape ReadScanShape(uint32_t device);
// A --channels FIRST-LAST option, and setting it on the device (0, or the exit status of the failure).
CLI::Option* AddChannels(CLI::App* command, std::string& span);
int ApplyChannels(uint32_t device, const std::string& span);

// Samples lost between two stored ones. A sample is a scan: one value of every channel.
struct TGap {
  uint64_t FirstSample = 0;  // the index the first lost sample would have had
  uint64_t SamplesLost = 0;
  std::string Cause;
};

// The JSON side file DATAPATH.json of an acquisition's data file.
struct TSideFile {
  std::string DataPath;
  std::string Format;  // "csv" or "raw"
  TScanShape Shape;
  double Rate = 0;  // scans per second; 0: not clocked by the tool
  std::vector<TGap> Gaps{};
  std::string EndCause{};  // empty while the acquisition runs
  std::string StartTime{};  // ISO 8601 UTC; empty: now
};
bool WriteSideFile(const TSideFile& side);

// A plot: traces of volts against time, or a bar a channel.
struct TSeries {
  std::string Name;
  std::vector<double> X{}, Y{};
};
struct TPlot {
  std::string Title, XLabel, YLabel;
  std::vector<TSeries> Series{};
  bool bBars = false;
};
// Writes the plot as SVG; false when the file could not be written.
bool WriteSvgPlot(const std::string& path, const TPlot& plot);
// Plots a data file written by adc acquire or adc stream (with its side file); the exit status.
int PlotDataFile(const std::string& dataPath, const std::string& plotPath);
// A --plot FILE.svg option.
CLI::Option* AddPlot(CLI::App* command, std::string& path);

// ---- registration, one function a command file ----
void AddListCommands(CLI::App& app, TContext& ctx);
void AddInfoCommands(CLI::App& app, TContext& ctx);
void AddEepromCommands(CLI::App& app, TContext& ctx);
void AddDioCommands(CLI::App& app, TContext& ctx);
void AddCounterCommands(CLI::App& app, TContext& ctx);
void AddAdcCommands(CLI::App& app, TContext& ctx);
void AddDacCommands(CLI::App& app, TContext& ctx);
void AddAuxiliaryCommands(CLI::App& app, TContext& ctx);
void AddCompletionCommands(CLI::App& app, TContext& ctx);
void AddPlotCommands(CLI::App& app, TContext& ctx);
void AddDoctorCommands(CLI::App& app, TContext& ctx);    // cmd_hardware.cpp
void AddUdevRuleCommands(CLI::App& app, TContext& ctx);  // cmd_hardware.cpp
void AddPanelCommands(CLI::App& app, TContext& ctx);     // panel/cmd_panel.cpp

// The adc family's acquisitions, registered on the "adc" command by AddAdcCommands.
void AddAdcAcquireCommand(CLI::App& adc, TContext& ctx);
void AddAdcStreamCommand(CLI::App& adc, TContext& ctx);
void AddDioStreamCommand(CLI::App& dio, TContext& ctx);

}  // namespace travix::cli
