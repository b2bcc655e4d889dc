// travix doctor and travix udev-rule on the command line; what they do lives in cmd_doctor.cpp
// and cmd_udev_rule.cpp, which the libusb tests build without the parser.
#include <memory>

#include "cli.h"
#include "cmd_doctor.h"
#include "cmd_udev_rule.h"

namespace travix::cli {

void AddDoctorCommands(CLI::App& app, TContext& ctx) {
  CLI::App* doctor = app.add_subcommand("doctor", "why a real device is or is not usable here");
  OnRun(doctor, ctx, [] { return RunDoctor({}); });
}

void AddUdevRuleCommands(CLI::App& app, TContext& ctx) {
  CLI::App* rule = app.add_subcommand("udev-rule", "udev rules for the allowed vendor IDs");
  auto options = std::make_shared<TUdevRuleOptions>();
  rule->add_option("--group", options->Group, "also give this group access to the devices");
  rule->add_option("--firmware", options->FirmwareList,
                   "a firmware list: load devices that appear waiting for firmware");
  OnRun(rule, ctx, [options] { return RunUdevRule(*options); });
}

}  // namespace travix::cli
