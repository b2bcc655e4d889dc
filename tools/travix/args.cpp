// The arguments every command shares: devices, numbers, sizes, and how failures are told.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "cli.h"
#include "travix/travix.h"

#ifndef TRAVIX_VERSION
// Without a version from the build, VersionText reads "travix unknown, ...".
#define TRAVIX_VERSION "unknown"
#endif

namespace travix::cli {

namespace {

// Rewrites "first" and "only" to the library's device indexes; refuses anything but a slot.
CLI::Validator DeviceCheck() {
  // Used as a transform, the validator rewrites the text in place before CLI11 converts it to a
  // number. An empty result means accepted.
  return CLI::Validator(
      [](std::string& text) -> std::string {
        if (text == "first") return text = std::to_string(TRAVIX_DEVICE_INDEX_FIRST), "";
        if (text == "only") return text = std::to_string(TRAVIX_DEVICE_INDEX_ONLY), "";
        uint32_t slot = 0;
        // Writes the slot back in decimal, since ParseNumber also takes other bases: "0x3" becomes
        // "3".
        if (ParseNumber(text, slot) && slot < TRAVIX_DEVICE_SLOT_COUNT) return text = std::to_string(slot), "";
        return "a slot number (0-" + std::to_string(TRAVIX_DEVICE_SLOT_COUNT - 1) + "), \"first\" or \"only\", not \"" +
               text + "\"";
      },
      "", "DEVICE");
}

// NaN and the infinities are no rate, frequency or time: they would stream for ever or divide into nonsense.
CLI::Validator RealCheck(TReal kind) {
  // Captured by value below, because the validator outlives this call.
  bool bZero = kind == TReal::NonNegative;
  return CLI::Validator(
      [bZero](std::string& text) -> std::string {
        char* end = nullptr;
        // Empty text becomes NAN and leaves end null, so it is refused. strtod itself accepts
        // "inf" and "nan", which isfinite stops, and a tail as in "5x" leaves *end non-zero.
        double value = text.empty() ? NAN : std::strtod(text.c_str(), &end);
        if (std::isfinite(value) && end && !*end && (value > 0 || (bZero && value == 0))) return "";
        return std::string(bZero ? "a finite number from 0" : "a finite number above 0") + ", not \"" + text + "\"";
      },
      "", bZero ? "NONNEGATIVE" : "POSITIVE");
}

}  // namespace

void OnRun(CLI::App* command, TContext& ctx, std::function<int()> work) {
  // Parsing only stores the work in ctx.Action; nothing runs yet. The context is held by
  // reference, so it must outlive the parse.
  command->callback([&ctx, work = std::move(work)] { ctx.Action = work; });
}

CLI::Option* AddDevice(CLI::App* command, uint32_t& device, const std::string& name) {
  return command->add_option(name, device, "a slot number, \"first\" or \"only\"")
      ->transform(DeviceCheck())
      ->type_name(name[0] == '-' ? "DEVICE" : "");
}

CLI::Option* AddDevices(CLI::App* command, std::vector<uint32_t>& devices, const std::string& name, const std::string& help) {
  // The list is split at commas and each item is checked by itself, so "first,2" is valid.
  return command->add_option(name, devices, help)->delimiter(',')->transform(DeviceCheck())->type_name("DEVICE,DEVICE...");
}

CLI::Option* AddDeviceOrFile(CLI::App* command, std::string& text) {
  return command
      ->add_option("DEVICE", text, "a slot number, \"first\" or \"only\"; or a recording: FILE.h5, FILE.sr, DATA.json")
      ->transform(CLI::Validator(
          [](std::string& given) -> std::string {
            std::string device = given;
            // The device reading comes first: a file named "3" is taken as slot 3 unless it is
            // given as "./3".
            std::string error = DeviceCheck()(device);
            if (error.empty()) return given = device, "";
            // The error_code form does not throw; a path that cannot be examined counts as no
            // file, and the user sees the device error.
            std::error_code failed;
            return std::filesystem::is_regular_file(given, failed) ? "" : error;
          },
          "", "DEVICE|FILE"))
      ->type_name("");
}

CLI::Option* AddSize(CLI::App* command, const std::string& name, uint32_t& size, const std::string& help,
                     uint64_t max) {
  // Suffixes count in steps of 1024, so "4k" becomes 4096. The range check runs on that result, so
  // max limits bytes, not the number typed.
  return command->add_option(name, size, help)
      ->transform(CLI::AsSizeValue(false))
      ->check(CLI::Range(uint64_t(0), max))
      ->type_name("SIZE");
}

CLI::Option* AddReal(CLI::App* command, const std::string& name, double& value, const std::string& help, TReal kind) {
  return command->add_option(name, value, help)->check(RealCheck(kind));
}

CLI::Option* AddJson(CLI::App* command, bool& bJson) {
  return command->add_flag("--json", bJson, "one JSON document on standard output");
}

CLI::Option* AddPlot(CLI::App* command, std::string& path) {
  return command->add_option("--plot", path, "also draws the data as an SVG picture")
      ->type_name("FILE.svg")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // The length test refuses a bare ".svg", which has no name before the ending.
            return text.size() > 4 && text.substr(text.size() - 4) == ".svg" ? "" : "the picture is an .svg file";
          },
          "", "SVG"));
}

// Base 0 takes decimal, 0x hexadecimal and octal with a leading 0, so "010" is 8. The value is
// written only on success.
bool ParseNumber(const std::string& text, uint32_t& value) {
  char* end = nullptr;
  // strtoull accepts a minus sign and wraps around: "-18446744073709551615" would come out as 1.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  // strtoull sets errno on overflow but does not clear it on success, so an older error would
  // refuse a good number.
  errno = 0;
  unsigned long long number = std::strtoull(text.c_str(), &end, 0);
  if (*end || errno || number > 0xFFFFFFFFull) return false;
  value = uint32_t(number);
  return true;
}

// Hands back the exit code, so a caller can report and leave in one return statement.
int Fail(const char* call, uint32_t code) {
  std::fprintf(stderr, "travix: %s: %s\n", call, ResultText(code).c_str());
  return kExitFailed;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "travix %s\n", message.c_str());
  return kExitUsage;
}

int WriteError(const std::string& path) {
  // Call this straight after the failed write, while errno still holds its cause; if errno is 0, a
  // general I/O error is reported.
  std::fprintf(stderr, "travix: cannot write %s: %s\n", path.c_str(), std::strerror(errno ? errno : EIO));
  return kExitFailed;
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::string VersionText() {
  TTravixLibraryInfo info{};
  // The structure carries its own size into the call, so this must be set first.
  info.StructSize = sizeof info;
  TRAVIX_GetLibraryInfo(&info);
  return std::string("travix ") + TRAVIX_VERSION + ", product table revision " +
         std::to_string(info.CapabilityTableRevision);
}

}  // namespace travix::cli
