// travix dio read|write|config: the digital ports.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "travix/travix.h"

namespace travix::cli {

namespace {

// Formats bytes as two-digit hex with spaces between, such as "0A FF". An empty list gives "-", so
// a port or mask of no bytes still shows something in its column.
std::string HexBytes(const std::vector<uint8_t>& bytes) {
  std::string text;
  char piece[4];
  for (uint8_t byte : bytes) {
    std::snprintf(piece, sizeof piece, "%02X", byte);
    text += (text.empty() ? "" : " ") + std::string(piece);
  }
  return text.empty() ? "-" : text;
}

// The slot a DEVICE names, its digital I/O known (the capabilities are read by the first call).
bool DioSlot(uint32_t device, uint32_t& slot, TTravixCapabilities& caps) {
  slot = ResolveDeviceIndex(device);
  // The comma expression prints the error through Fail and then yields false. Callers therefore
  // only need to return a failing status, without a second message.
  if (slot == 0xFFFFFFFF) return Fail("ResolveDeviceIndex", TRAVIX_GetLastError()), false;
  uint32_t ports = 0;
  uint32_t code = QueryDeviceInfo(slot, nullptr, nullptr, nullptr, &ports, nullptr);
  if (code) return Fail("QueryDeviceInfo", code), false;
  if ((code = QueryCaps(slot, caps))) return Fail("TRAVIX_QueryCapabilities", code), false;
  return true;
}

// Splits a mask into bytes, lowest first, as many as the bit count needs: 0x1A5 with 12 bits gives
// A5 01. Bytes past the fourth stay zero, and stopping there also keeps the shift below the 32-bit
// width.
std::vector<uint8_t> MaskBytes(uint32_t mask, uint32_t bits) {
  std::vector<uint8_t> bytes((bits + 7) / 8, 0);
  for (size_t i = 0; i < bytes.size() && i < 4; ++i) bytes[i] = uint8_t(mask >> (8 * i));
  return bytes;
}

// The buffer is sized from the capabilities because DIO_ReadAll is given no length.
int Read(uint32_t slot, const TTravixCapabilities& d, bool bJson) {
  std::vector<uint8_t> ports(d.DIOBytes);
  uint32_t code = DIO_ReadAll(slot, ports.data());
  if (code) return Fail("DIO_ReadAll", code);
  if (bJson) {  // {"slot": S, "ports": [byte, ...]}
    std::printf("%s\n", nlohmann::json{{"slot", slot}, {"ports", ports}}.dump().c_str());
    return 0;
  }
  for (size_t p = 0; p < ports.size(); ++p) {
    std::printf("port %-2zu 0x%02X  ", p, ports[p]);
    // Shifts before masking, from bit 7 down, so 0x81 prints as 10000001.
    for (int bit = 7; bit >= 0; --bit) std::putchar(ports[p] >> bit & 1 ? '1' : '0');
    std::printf("\n");
  }
  return 0;
}

// dio write DEVICE port N VALUE | line N 0|1
int Write(uint32_t slot, const std::string& what, uint32_t number, uint32_t value) {
  // The limit depends on WHAT, so it is tested here and not by an option check. It comes before
  // the write, so the cast to uint8_t cannot turn 256 into 0.
  uint32_t most = what == "port" ? 0xFF : 1;
  if (value > most) return UsageError("dio write: VALUE: a " + what + " takes 0 to " + std::to_string(most) + ", not " + std::to_string(value));
  uint32_t code = what == "port" ? DIO_Write8(slot, number, uint8_t(value)) : DIO_Write1(slot, number, uint8_t(value));
  if (code) return Fail(what == "port" ? "DIO_Write8" : "DIO_Write1", code);
  std::vector<uint8_t> outputs;
  // The line printed below comes from the output image read afterwards, not from the value typed,
  // and it covers all the output bytes.
  if ((code = ReadDioImage(slot, outputs))) return Fail("TRAVIX_ReadDIOImage", code);
  std::printf("outputs %s\n", HexBytes(outputs).c_str());
  return 0;
}

// Shows the sizes from the capabilities, then the masks. A failed query does not make the command
// fail; its result text stands in parentheses where the masks would be.
void PrintConfiguration(uint32_t slot, const TTravixCapabilities& d) {
  std::printf("%-16s %u\n%-16s %u\n%-16s %u\n", "ports", d.DIOBytes, "direction bits", d.DIODirectionBits,
              "tristate bits", d.DIOTristateBits);
  // Rounds up to whole bytes: 12 direction bits take 2 bytes, and 0 bits take none.
  std::vector<uint8_t> direction((d.DIODirectionBits + 7) / 8), tristate((d.DIOTristateBits + 7) / 8);
  // The query is made only when the device has tristate bits. Without them the code is set to
  // kCodeNoFeature, and both masks, direction included, show as unreadable.
  uint32_t code = d.DIOTristateBits ? DIO_ConfigurationQuery(slot, direction.data(), tristate.data()) : kCodeNoFeature;
  std::string unreadable = code ? "(" + ResultText(code) + ")" : "";
  std::printf("%-16s %s\n", "direction mask", code ? unreadable.c_str() : HexBytes(direction).c_str());
  std::printf("%-16s %s\n", "tristate mask", code ? unreadable.c_str() : HexBytes(tristate).c_str());
}

// dio config DEVICE [DIRECTION [TRISTATE]]: masks as numbers, control bit k as bit k. The lines'
// present levels become the output data, so lines turned to outputs keep their level.
int Configure(uint32_t slot, const TTravixCapabilities& d, uint32_t directionMask, uint32_t tristateMask, bool bTristate) {
  std::vector<uint8_t> data(d.DIOBytes);
  // Has to run before the configure call, which takes these levels as its output data. If the read
  // fails, nothing is configured.
  uint32_t code = DIO_ReadAll(slot, data.data());
  if (code) return Fail("DIO_ReadAll", code);
  std::vector<uint8_t> direction = MaskBytes(directionMask, d.DIODirectionBits);
  std::vector<uint8_t> tristate = MaskBytes(tristateMask, d.DIOTristateBits);
  // A TRISTATE argument selects the extended call. Without one the tristate mask is not sent, so
  // the zeros built from the default are not mistaken for a request.
  code = bTristate ? DIO_ConfigureEx(slot, direction.data(), data.data(), tristate.data())
                   : DIO_Configure(slot, 0, direction.data(), data.data());
  if (code) return Fail(bTristate ? "DIO_ConfigureEx" : "DIO_Configure", code);
  // Reads the masks back from the device, so the user sees what is in force and not just what was
  // typed.
  PrintConfiguration(slot, d);
  return 0;
}

// Shared by read, write and config. The dio stream command has its own options.
struct TDioOptions {
  uint32_t Device = 0, Number = 0, Value = 0, Direction = 0, Tristate = 0;
  std::string What;
  bool bJson = false;
};

// Runs `work` on the slot once the device is known to have digital I/O.
std::function<int()> OnSlot(std::shared_ptr<TDioOptions> o,
                            std::function<int(uint32_t, const TTravixCapabilities&)> work) {
  // Returns a callable that looks up the slot when the command runs, after Device has been parsed.
  // DioSlot has already printed its error by the time kExitFailed is returned.
  return [o, work] {
    uint32_t slot = 0;
    TTravixCapabilities caps;
    return DioSlot(o->Device, slot, caps) ? work(slot, caps) : kExitFailed;
  };
}

}  // namespace

void AddDioCommands(CLI::App& app, TContext& ctx) {
  CLI::App* dio = app.add_subcommand("dio", "the digital ports");
  dio->require_subcommand(1);
  // The callbacks hold copies of this pointer, which keeps the fields alive while the parser
  // writes to them after this function returns.
  auto o = std::make_shared<TDioOptions>();

  CLI::App* read = dio->add_subcommand("read", "the lines of every port: hex and bits, line 7 first");
  AddDevice(read, o->Device)->required();
  AddJson(read, o->bJson);
  OnRun(read, ctx, OnSlot(o, [o](uint32_t slot, const TTravixCapabilities& caps) { return Read(slot, caps, o->bJson); }));

  CLI::App* write = dio->add_subcommand("write", "writes one port (VALUE 0-255) or one line (VALUE 0 or 1)");
  AddDevice(write, o->Device)->required();
  write->add_option("WHAT", o->What, "port or line")->required()->check(CLI::IsMember({"port", "line"}));
  write->add_option("N", o->Number, "the port or line number")->required();
  // No range check here, because whether 2 is valid depends on WHAT; Write decides.
  write->add_option("VALUE", o->Value, "0-255 for a port, 0 or 1 for a line")->required();
  OnRun(write, ctx, OnSlot(o, [o](uint32_t slot, const TTravixCapabilities&) { return Write(slot, o->What, o->Number, o->Value); }));

  CLI::App* config = dio->add_subcommand("config", "shows or sets the direction and tristate masks (bit k: control bit k)");
  AddDevice(config, o->Device)->required();
  // The option pointers are kept so the callback can ask whether an argument was given. A mask of
  // 0 is a real setting and could not be told from the default by its value.
  CLI::Option* direction = config->add_option("DIRECTION", o->Direction, "the direction mask, a number");
  CLI::Option* tristate = config->add_option("TRISTATE", o->Tristate, "the tristate mask, a number");
  OnRun(config, ctx, OnSlot(o, [o, direction, tristate](uint32_t slot, const TTravixCapabilities& caps) {
          // With no DIRECTION the command only shows the configuration and returns 0; the device's
          // settings are not changed.
          if (!direction->count()) return PrintConfiguration(slot, caps), 0;
          return Configure(slot, caps, o->Direction, o->Tristate, tristate->count() > 0);
        }));
  // Hangs "stream" under the same dio command, so it counts towards the one subcommand dio
  // requires.
  AddDioStreamCommand(*dio, ctx);
}

}  // namespace travix::cli
