// travix eeprom read|write: the device's 256-byte user EEPROM area.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "travix/travix.h"

namespace travix::cli {

namespace {

constexpr uint32_t kUserAreaSize = 256;

struct TEepromOptions {
  uint32_t Device = 0, Address = 0, Count = kUserAreaSize;
  // bCount tells a COUNT given on the command line from the default, because the default depends
  // on the address.
  bool bCount = false, bJson = false;
  std::string Bytes;
};

// {"address": A, "bytes": [b, ...]}
void PrintJson(uint32_t address, const std::vector<uint8_t>& bytes) {
  std::printf("%s\n", nlohmann::json{{"address", address}, {"bytes", bytes}}.dump().c_str());
}

// Takes a copy of the options because the library call writes the number of bytes read back into
// Count.
int Read(TEepromOptions o) {
  // Without COUNT the read runs to the end of the area: address 0xF0 gives 256 - 240 = 16 bytes.
  // The comparison keeps the unsigned subtraction from wrapping when the address lies past the
  // end.
  if (!o.bCount) o.Count = o.Address < kUserAreaSize ? kUserAreaSize - o.Address : 0;
  std::vector<uint8_t> bytes(o.Count);
  uint32_t code = CustomEEPROMRead(o.Device, o.Address, &o.Count, bytes.data());
  if (code) return Fail("CustomEEPROMRead", code);
  // Drops the tail the call did not fill, so that no zeros are printed as if they were data.
  bytes.resize(o.Count);
  o.bJson ? PrintJson(o.Address, bytes) : HexDump(o.Address, bytes);
  return 0;
}

int Write(const TEepromOptions& o) {
  std::vector<uint8_t> bytes;
  // Malformed text is stopped by HexBytesCheck while the command line is parsed, before this runs.
  ParseHexBytes(o.Bytes, bytes);
  uint32_t code = CustomEEPROMWrite(o.Device, o.Address, uint32_t(bytes.size()), bytes.data());
  if (code) return Fail("CustomEEPROMWrite", code);
  std::printf("wrote %zu bytes at 0x%02X\n", bytes.size(), o.Address);
  return 0;
}

}  // namespace

void AddEepromCommands(CLI::App& app, TContext& ctx) {
  CLI::App* eeprom = app.add_subcommand("eeprom", "the 256-byte user EEPROM area");
  eeprom->require_subcommand(1);
  // The parser writes into these fields after this function has returned, so the run callbacks
  // share ownership of them. Both subcommands can use one object because exactly one of them is
  // required.
  auto o = std::make_shared<TEepromOptions>();
  const auto address = CLI::Range(0u, kUserAreaSize - 1);
  const auto userArea = CLI::Range(0u, kUserAreaSize);

  CLI::App* read = eeprom->add_subcommand("read", "reads the area (or COUNT bytes at ADDRESS), as hex");
  AddDevice(read, o->Device)->required();
  read->add_option("ADDRESS", o->Address, "the first byte (0-255)")->check(address);
  // A callback rather than a plain binding, so that giving COUNT also sets bCount; otherwise Read
  // would replace the number with its own default.
  read->add_option_function<uint32_t>("COUNT", [o](const uint32_t& count) { o->Count = count, o->bCount = true; },
                                      "bytes to read (default: to the end)")
      ->check(userArea);
  AddJson(read, o->bJson);
  OnRun(read, ctx, [o] { return Read(*o); });

  CLI::App* write = eeprom->add_subcommand("write", "writes bytes at ADDRESS");
  AddDevice(write, o->Device)->required();
  write->add_option("ADDRESS", o->Address, "the first byte (0-255)")->required()->check(address);
  write->add_option("HEXBYTES", o->Bytes, "the bytes, e.g. 0A1B2C")->required()->check(HexBytesCheck());
  OnRun(write, ctx, [o] { return Write(*o); });
}

}  // namespace travix::cli
