// travix: list, inspect and drive TRAVIX devices from the command line.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "cli.h"
#include "travix/travix_sim.h"

namespace travix::cli {
namespace {

// Every command family registers itself here; a new command file adds one line.
// Windows leaves out the USB permission commands (Linux's) and the panel (no HTTP server there).
constexpr TRegister kFamilies[] = {
    AddListCommands,    AddInfoCommands,
#ifndef _WIN32
    AddDoctorCommands,  AddUdevRuleCommands,
#endif
    AddEepromCommands,  AddDioCommands,     AddCounterCommands, AddAdcCommands,
    AddDacCommands,     AddAuxiliaryCommands, AddPlotCommands,
#ifndef _WIN32
    AddPanelCommands,
#endif
    AddCompletionCommands,
};

void Define(CLI::App& app, TContext& ctx) {
  app.set_version_flag("--version", VersionText(), "the library's version and its product table's revision");
  app.add_option("--simulate", ctx.Simulate,
                 "plugs in simulated devices first: PID[:winusb|:cyusb|:loader][,...] (product IDs in hex)")
      ->type_name("LIST");
  app.add_option("--record", ctx.Record, "records the command's USB transfers into FILE (pcap, for Wireshark)")
      ->type_name("FILE");
  app.add_option("--replay", ctx.Replay, "replays a recording (pcap, from --record) as the devices it recorded")
      ->type_name("FILE");
  app.fallthrough();  // --simulate, --record and --replay may follow the command's own arguments
  app.allow_windows_style_options(false);  // "/path" is a path on every system, never an option
  app.require_subcommand(1);
  app.footer("DEVICE: a slot number, \"first\" or \"only\". Sizes take the suffixes k and M (factors of 1024).\n"
             "Run \"travix COMMAND --help\" for a command's arguments.");
  for (TRegister add : kFamilies) add(app, ctx);
}

// The deepest command the words chose, and its name as typed ("travix dio write").
CLI::App* ChosenCommand(CLI::App& app, std::string& path) {
  CLI::App* command = &app;
  path = "travix";
  for (std::vector<CLI::App*> chosen = app.get_subcommands(); !chosen.empty(); chosen = command->get_subcommands()) {
    command = chosen.front();
    path += " " + command->get_name();
  }
  return command;
}

// The parser's own errors as one line, naming the command and the argument at fault.
int ReportParseError(CLI::App& app, const CLI::ParseError& error) {
  if (error.get_exit_code() == 0) return app.exit(error);  // --help, --version: standard output, status 0
  std::string path;
  CLI::App* command = ChosenCommand(app, path);
  std::vector<std::string> rest = app.remaining(true);
  if (!rest.empty() && !command->get_subcommands([](CLI::App*) { return true; }).empty())
    std::fprintf(stderr, "%s: unknown command \"%s\" (see %s --help)\n", path.c_str(), rest.front().c_str(),
                 path.c_str());
  else
    std::fprintf(stderr, "%s: %s (see %s --help)\n", path.c_str(), error.what(), path.c_str());
  return kExitUsage;
}

// A replay that the command's requests left says where, as the command's own failure may not.
void ReportDivergence(uint32_t simId) {
  uint32_t state = 0;
  uint64_t expected = 0;
  char text[512];
  uint32_t size = sizeof text;
  if (TRAVIX_SimReplayStatus(simId, &state, nullptr, &expected, text, &size) == 0 && state == TRAVIX_REPLAY_DIVERGED)
    std::fprintf(stderr, "travix: the replay diverged at packet %llu: %s\n", static_cast<unsigned long long>(expected), text);
}

// What the command printed must have reached standard output.
int CheckStandardOutput(int status) {
  errno = 0;
  bool bWritten = std::ferror(stdout) == 0;
  if (std::fflush(stdout) != 0 || !bWritten) {
    WriteError("standard output");
    return status ? status : kExitFailed;
  }
  return status;
}

}  // namespace
}  // namespace travix::cli

int main(int argc, char** argv) {
  using namespace travix::cli;
#ifdef _WIN32
  // Output byte for byte as on Linux: no carriage return before each line feed.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  CLI::App app("travix: list, inspect and drive TRAVIX devices", "travix");
  TContext ctx;
  Define(app, ctx);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return ReportParseError(app, error);
  }
  if (!ctx.Action) return std::fprintf(stderr, "travix: no command given (see travix --help)\n"), kExitUsage;
  if (!ctx.Record.empty()) {
    if (uint32_t code = TRAVIX_RecordStart(ctx.Record.c_str()); code != 0) {
      std::fprintf(stderr, "travix: cannot record into \"%s\": %s\n", ctx.Record.c_str(), ResultText(code).c_str());
      return kExitFailed;
    }
  }
  if (!ctx.Simulate.empty() && !AttachSimulated(ctx.Simulate)) return kExitUsage;
  uint32_t replayed = 0;
  if (!ctx.Replay.empty()) {
    if (uint32_t code = TRAVIX_SimAttachReplay(ctx.Replay.c_str(), 0, &replayed); code != 0) {
      std::fprintf(stderr, "travix: cannot replay \"%s\": %s\n", ctx.Replay.c_str(), ResultText(code).c_str());
      return kExitFailed;
    }
    TRAVIX_EnumerateDevices();  // the library enumerated when it loaded, before the replay plugged in
  }
  int status = ctx.Action();
  if (replayed) ReportDivergence(replayed);
  if (!ctx.Record.empty()) TRAVIX_RecordStop();  // the file is whole before the tool exits
  return CheckStandardOutput(status);
}
