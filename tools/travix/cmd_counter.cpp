// travix ctr read|mode|load|freq: the 8254 counters.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "travix/travix.h"

namespace travix::cli {

namespace {

// One instance is shared by the four ctr commands. Block defaults to 0, which freq relies on when
// BLOCK is left out.
struct TCtrOptions {
  uint32_t Device = 0, Block = 0, Counter = 0, Mode = 0, Count = 0;
  double Hz = 0;
  bool bJson = false;
};

// Reads the counters of all blocks in one call. The block count comes from the device information
// first, because the buffer has to be sized before the read.
int ReadAll(uint32_t device, bool bJson) {
  uint32_t blocks = 0;
  uint32_t code = QueryDeviceInfo(device, nullptr, nullptr, nullptr, nullptr, &blocks);
  if (code) return Fail("QueryDeviceInfo", code);
  // An 8254 has three counters. CTR_8254ReadAll receives no length, so this vector must already
  // hold three entries for each block.
  std::vector<uint16_t> counts(3 * blocks);
  code = CTR_8254ReadAll(device, counts.data());
  if (code) return Fail("CTR_8254ReadAll", code);
  if (bJson) {  // {"counts": [count, ...]}: counter k of block b at b * 3 + k
    std::printf("%s\n", nlohmann::json{{"counts", counts}}.dump().c_str());
    return 0;
  }
  // The flat index runs block by block: index 7 is block 2 (7 / 3), counter 1 (7 % 3).
  for (uint32_t flat = 0; flat < counts.size(); ++flat)
    std::printf("counter %2u (block %u, counter %u): %u\n", flat, flat / 3, flat % 3, counts[flat]);
  return 0;
}

// Reads one counter's count and 8254 status byte together. In the status, bits 1 to 3 hold the
// mode, bit 6 is set while a written count has not yet reached the counting element, and bit 7 is
// the output level. For example, 0xB6 means mode 3, output high, count taken.
int ReadOne(const TCtrOptions& o) {
  uint16_t count = 0;
  uint8_t status = 0;
  uint32_t code = CTR_8254ReadStatus(o.Device, o.Block, o.Counter, &count, &status);
  if (code) return Fail("CTR_8254ReadStatus", code);
  if (o.bJson) {  // {"block", "counter", "count", "status", "mode", "output_high", "count_pending"}
    nlohmann::json doc = {{"block", o.Block},         {"counter", o.Counter},
                          {"count", count},           {"status", status},
                          {"mode", (status >> 1) & 7}, {"output_high", (status & 0x80) != 0},
                          {"count_pending", (status & 0x40) != 0}};
    std::printf("%s\n", doc.dump().c_str());
    return 0;
  }
  std::printf("count %u, status 0x%02X: mode %u, output %s%s\n", count, status, (status >> 1) & 7,
              status & 0x80 ? "high" : "low", status & 0x40 ? ", count not taken yet" : "");
  return 0;
}

int Mode(const TCtrOptions& o) {
  uint32_t code = CTR_8254Mode(o.Device, o.Block, o.Counter, o.Mode);
  if (code) return Fail("CTR_8254Mode", code);
  std::printf("block %u, counter %u: mode %u\n", o.Block, o.Counter, o.Mode);
  return 0;
}

// COUNT alone keeps the counter's mode; COUNT MODE sets both in one request.
int Load(const TCtrOptions& o, bool bMode) {
  // The range check on COUNT keeps the value within 16 bits, so the cast loses nothing.
  uint16_t count = static_cast<uint16_t>(o.Count);
  uint32_t code = bMode ? CTR_8254ModeLoad(o.Device, o.Block, o.Counter, o.Mode, count)
                        : CTR_8254Load(o.Device, o.Block, o.Counter, count);
  if (code) return Fail(bMode ? "CTR_8254ModeLoad" : "CTR_8254Load", code);
  std::printf("block %u, counter %u: count %u\n", o.Block, o.Counter, count);
  return 0;
}

// Takes a copy because Hz is passed by pointer: it goes in as the frequency wanted, and the value
// left there is the one printed.
int Freq(TCtrOptions o) {
  uint32_t code = CTR_StartOutputFreq(o.Device, o.Block, &o.Hz);
  if (code) return Fail("CTR_StartOutputFreq", code);
  std::printf("%.9g Hz on counter 2 of block %u\n", o.Hz, o.Block);
  return 0;
}

// Shared by the commands below, so that mode and load accept the same modes and each COUNTER
// argument has the same limits.
const CLI::Range kCounterRange(0u, 2u), kModeRange(0u, 5u);

// Adds the BLOCK and COUNTER positionals, in that order. Only COUNTER has a range check here; the
// number of blocks depends on the device and is not known while parsing.
void AddBlockCounter(CLI::App* command, TCtrOptions& o, bool bRequired) {
  command->add_option("BLOCK", o.Block, "the counter block")->required(bRequired);
  command->add_option("COUNTER", o.Counter, "the counter in the block (0-2)")->required(bRequired)->check(kCounterRange);
}

}  // namespace

void AddCounterCommands(CLI::App& app, TContext& ctx) {
  CLI::App* ctr = app.add_subcommand("ctr", "the 8254 counters");
  ctr->require_subcommand(1);
  // Kept alive by the callbacks' copies of the pointer, since parsing and running happen after
  // this function has returned.
  auto o = std::make_shared<TCtrOptions>();

  CLI::App* read = ctr->add_subcommand("read", "every counter's count (block * 3 + counter), or one counter's status");
  AddDevice(read, o->Device)->required();
  // Optional here, unlike in mode and load, because read without them covers all the counters.
  AddBlockCounter(read, *o, false);
  // The two needs() calls tie the arguments together: both are given or neither is. A BLOCK alone
  // is refused, so it cannot silently read counter 0.
  read->get_option("COUNTER")->needs("BLOCK");
  read->get_option("BLOCK")->needs("COUNTER");
  AddJson(read, o->bJson);
  // Testing BLOCK is enough because of that pairing. Presence is tested, not the value, since
  // block 0 is a valid choice.
  OnRun(read, ctx, [o, read] { return read->count("BLOCK") ? ReadOne(*o) : ReadAll(o->Device, o->bJson); });

  CLI::App* mode = ctr->add_subcommand("mode", "sets a counter's mode (0-5)");
  AddDevice(mode, o->Device)->required();
  AddBlockCounter(mode, *o, true);
  mode->add_option("MODE", o->Mode, "the 8254 mode (0-5)")->required()->check(kModeRange);
  OnRun(mode, ctx, [o] { return Mode(*o); });

  CLI::App* load = ctr->add_subcommand("load", "loads a count (and sets the mode)");
  AddDevice(load, o->Device)->required();
  AddBlockCounter(load, *o, true);
  load->add_option("COUNT", o->Count, "0 to 65535 (0 stands for 65536)")->required()->check(CLI::Range(0u, 0xFFFFu));
  CLI::Option* loadMode = load->add_option("MODE", o->Mode, "the 8254 mode (0-5)")->check(kModeRange);
  // Asks whether MODE was typed, as mode 0 is valid and also the field's default. "load 0 0 1 500"
  // keeps the present mode, while "load 0 0 1 500 0" sets mode 0.
  OnRun(load, ctx, [o, loadMode] { return Load(*o, loadMode->count() > 0); });

  CLI::App* freq = ctr->add_subcommand("freq", "square wave on counter 2; prints the frequency made");
  AddDevice(freq, o->Device)->required();
  AddReal(freq, "HZ", o->Hz, "the frequency wanted", TReal::Positive)->required();
  freq->add_option("BLOCK", o->Block, "the counter block (default 0)");
  OnRun(freq, ctx, [o] { return Freq(*o); });
}

}  // namespace travix::cli
