// travix: list, inspect and drive TRAVIX devices from the command line.
#include <cstdio>
#include <cstring>

#include "cli.h"

namespace travix::cli {
namespace {

struct TCommandRow {
  const char* Name;
  TCommand Run;
  const char* Usage;
};

constexpr TCommandRow kCommands[] = {
    {"list", CmdList, "list                                   the device slots"},
    {"info", CmdInfo, "info DEVICE                            product, name, serial number, capabilities"},
    {"eeprom", CmdEeprom, "eeprom read DEVICE [ADDRESS [COUNT]]   the 256-byte user area, as hex\n"
                          "  travix eeprom write DEVICE ADDRESS HEXBYTES"},

    // ---- dio ----
    {"dio", CmdDio, "dio read DEVICE                        the lines of every port\n"
                    "  travix dio write DEVICE port|line N VALUE\n"
                    "                                               one port (VALUE 0-255) or line (0 or 1)\n"
                    "  travix dio config DEVICE [DIRECTION [TRISTATE]]\n"
                    "                                               show or set the masks (bit k: control bit k)"},
    // ---- end dio ----

    // ---- counter ----
    {"ctr", CmdCounter, "ctr read DEVICE [BLOCK COUNTER]        counts (and one counter's status)\n"
                        "  travix ctr mode DEVICE BLOCK COUNTER MODE\n"
                        "  travix ctr load DEVICE BLOCK COUNTER COUNT [MODE]\n"
                        "  travix ctr freq DEVICE HZ [BLOCK]             square wave on counter 2; prints the frequency made"},
    // ---- end counter ----

    // ---- adc ----
    {"adc", CmdAdc, "adc scan DEVICE [--volts]               one scan of the block's channels\n"
                    "  travix adc range DEVICE [POSITION|all CODE [MODEBIT]]  show or set range bytes\n"
                    "  travix adc calibrate DEVICE SOURCE [--save FILE]  load calibration tables\n"
                    "        (SOURCE: :AUTO:, :NORM:, :1TO1:, :NONE: or a table file)\n"
                    "  travix adc stream [DEVICE] [--rate HZ] [--seconds S] [--out FILE.csv] [--buffer BYTES]\n"
                    "        continuous acquisition (clocked with --rate), one scan a CSV line; Ctrl-C ends it\n"
                    "  travix adc acquire [DEVICE] --bytes N --out FILE   bulk acquisition into a file"},
    // ---- end adc ----

    // ---- adcbulk ----
    // ---- end adcbulk ----

    // ---- adcstream ----
    // ---- end adcstream ----

    // ---- dac ----
    {"dac", CmdDac, "dac set CH VALUE [--device DEVICE]     writes one DAC channel now\n"
                    "  travix dac wave [--shape sine|square|ramp] [--freq HZ] [--rate HZ] [--seconds S]\n"
                    "                 [--device DEVICE]     streams a waveform (12-bit, one channel)"},
    // ---- end dac ----

    // ---- auxiliary ----
    {"firmware", CmdFirmware, "firmware load LIST                     load devices waiting for firmware; LIST: a list\n"
                              "                                         file, or one list line PID=FILE.hex"},
    {"reset", CmdReset, "reset DEVICE                           reset the device's processor"},
    {"defaults", CmdDefaults, "defaults save|restore DEVICE           power-on defaults: save the state, restore factory\n"
                              "  travix defaults get DEVICE [COUNT]     the defaults table, as hex\n"
                              "  travix defaults set DEVICE HEXBYTES"},
    // ---- end auxiliary ----
};

int Usage() {
  std::fprintf(stderr, "usage: travix COMMAND [ARGS]\n");
  for (const TCommandRow& row : kCommands) std::fprintf(stderr, "  travix %s\n", row.Usage);
  std::fprintf(stderr, "DEVICE: a slot number, \"first\" or \"only\".\n"
                       "--simulate PID[:winusb|:cyusb|:loader][,...] plugs in simulated devices (product\n"
                       "IDs in hex) before the command runs.\n");
  return 2;
}

bool ParseArgs(int argc, char** argv, TArgs& args) {
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--simulate") == 0) {
      if (++i == argc) return false;
      args.Simulate = argv[i];
    } else if (std::strncmp(argv[i], "--simulate=", 11) == 0) {
      args.Simulate = argv[i] + 11;
    } else {
      args.Words.push_back(argv[i]);
    }
  }
  return true;
}

}  // namespace
}  // namespace travix::cli

int main(int argc, char** argv) {
  using namespace travix::cli;
  if (argc < 2) return Usage();
  TArgs args;
  if (!ParseArgs(argc, argv, args)) return Usage();
  for (const TCommandRow& row : kCommands) {
    if (std::strcmp(argv[1], row.Name) != 0) continue;
    if (!args.Simulate.empty() && !AttachSimulated(args.Simulate)) return 2;
    return row.Run(args);
  }
  return Usage();
}
