/*
 * Turns a product ID into a slot's capability fields by way of constant profiles that several IDs
 * can share. ApplyCapabilityTable finds the profile, copies its plain values, spreads its flag
 * bits over the slot's bool fields, and then lets up to three helpers fill in what depends on the
 * group or on the ID itself. The helpers have to come last, because they overwrite values the
 * earlier steps have just written. The same lookup also tells the host layer which products are
 * known, through a test registered during static initialization.
 */
#include "core/capability_table.h"

#include <optional>

#include "usbhost/known_products.h"

namespace travix {

namespace {

// The first ten bits each have a bool field in the slot, set by ApplyFlags. The last three are not
// stored there: they only choose which helper ApplyCapabilityTable runs, so a new flag must be
// handled in one of those two places to have an effect.
enum TCapFlag : uint32_t {
  cfDACStream = 1u << 0,
  cfSetCustomClocks = 1u << 1,
  cfDIODebounce = 1u << 2,
  cfDIOStream = 1u << 3,
  cfDIOSPI = 1u << 4,
  cfClearFIFO = 1u << 5,
  cfDACDIOStream = 1u << 6,
  cfGateSelectable = 1u << 7,
  cfDACBoardRange = 1u << 8,
  cfDACChannelCal = 1u << 9,
  cfADCGroup = 1u << 10,        // block ADC; see ApplyAdcGroup
  cfMuxFromPID = 1u << 11,      // ADCMUXChannels computed from the product ID
  cfImmDACsFromPID = 1u << 12,  // ImmDACs and ImmADCs computed from the product ID
};

// A profile names only what differs from zero. The fields it leaves out are still copied, as
// zeros, so omission means the product has none; DACsUsed is the exception.
struct TCapProfile {
  uint32_t DIOBytes = 0;
  uint32_t DIOConfigBits = 0;
  uint32_t Tristates = 0;
  uint32_t Counters = 0;
  double RootClock = 0.0;
  uint32_t ImmDACs = 0;
  uint32_t ImmADCs = 0;
  std::optional<int32_t> DACsUsed = std::nullopt;  // left as it was unless given
  uint32_t ADCMUXChannels = 0;
  uint32_t ConfigBytes = 0;
  uint8_t RangeShift = 0;
  uint32_t WDGBytes = 0;
  int32_t FlashSectors = 0;
  uint32_t Flags = 0;
};

// The one profile that gives DACsUsed.
constexpr TCapProfile kDacStream4001{.ImmDACs = 8, .DACsUsed = 5, .Flags = cfDACStream};
constexpr TCapProfile kDac4003{.ImmDACs = 8};
constexpr TCapProfile kDio8001{.DIOBytes = 4, .Tristates = 1, .Counters = 3, .RootClock = 3000000.0,
                               .Flags = cfSetCustomClocks | cfDIODebounce};
constexpr TCapProfile kDio8002{.DIOBytes = 6, .Tristates = 1};
constexpr TCapProfile kDio8003{.DIOBytes = 12, .Tristates = 1};
constexpr TCapProfile kDio8004{.DIOBytes = 4, .DIOConfigBits = 32, .Tristates = 1, .Flags = cfSetCustomClocks};
constexpr TCapProfile kDio8005{.DIOBytes = 3, .DIOConfigBits = 4, .Tristates = 1, .Flags = cfDIODebounce};
constexpr TCapProfile kDio8006{.DIOBytes = 3, .DIOConfigBits = 4, .Tristates = 1, .Counters = 2,
                               .RootClock = 10000000.0, .Flags = cfSetCustomClocks | cfDIODebounce};
constexpr TCapProfile kStream8008{.DIOBytes = 1, .Flags = cfDIOStream | cfDIOSPI | cfClearFIFO};
constexpr TCapProfile kStream800C{.DIOBytes = 4, .Tristates = 2, .ImmDACs = 1,
                                  .Flags = cfDIOStream | cfDIOSPI | cfClearFIFO | cfDACDIOStream};
constexpr TCapProfile kWatchdog8010{.DIOBytes = 4, .Tristates = 1, .WDGBytes = 2};
constexpr TCapProfile kCtr8020{.Counters = 5, .RootClock = 10000000.0, .Flags = cfGateSelectable};
constexpr TCapProfile kDio2{.DIOBytes = 2, .Tristates = 1};
constexpr TCapProfile kDio3{.DIOBytes = 3, .Tristates = 1};
constexpr TCapProfile kDio8036{.DIOBytes = 2, .Tristates = 1, .ImmADCs = 2};
constexpr TCapProfile kDio9{.DIOBytes = 9, .Tristates = 1};
constexpr TCapProfile kAdc16{.DIOBytes = 2, .Tristates = 1, .Counters = 1, .RootClock = 10000000.0,
                             .ADCMUXChannels = 16, .ConfigBytes = 20, .RangeShift = 0, .Flags = cfADCGroup};
constexpr TCapProfile kAdc64{.DIOBytes = 2, .Tristates = 1, .Counters = 1, .RootClock = 10000000.0,
                             .ADCMUXChannels = 64, .ConfigBytes = 21, .RangeShift = 2, .Flags = cfADCGroup};
// ADCMUXChannels is left out because cfMuxFromPID has it computed per ID, so one profile serves
// both ID ranges.
constexpr TCapProfile kAdcMux{.DIOBytes = 2, .Tristates = 1, .Counters = 1, .RootClock = 10000000.0,
                              .ConfigBytes = 21, .RangeShift = 3, .Flags = cfADCGroup | cfMuxFromPID};
// ImmDACs and ImmADCs start as zero here; ApplyDacCountsFromPID replaces the first in each case
// and the second only for even IDs.
constexpr TCapProfile kDac8060{.DIOBytes = 2, .Tristates = 1, .FlashSectors = 32,
                               .Flags = cfDACBoardRange | cfDACChannelCal | cfImmDACsFromPID};
constexpr TCapProfile kDacStream8068{.DIOBytes = 2, .Tristates = 1, .ImmDACs = 1,
                                     .Flags = cfDIOStream | cfClearFIFO | cfDACDIOStream};
constexpr TCapProfile kStream8180{.DIOBytes = 1, .Flags = cfDIOStream | cfClearFIFO};

// Both ends of the range are inclusive; a single product has First equal to Last.
struct TCapRow {
  uint16_t First;
  uint16_t Last;
  const TCapProfile* Profile;
};

// The ranges do not overlap, so the order of rows has no effect; keep it so when adding one, since
// the first match wins. IDs in the gaps, such as 0x8013 between 0x8012 and 0x8014, count as
// unknown.
constexpr TCapRow kCapabilityTable[] = {
    {0x4001, 0x4002, &kDacStream4001}, {0x4003, 0x4003, &kDac4003},
    {0x8001, 0x8001, &kDio8001},       {0x8002, 0x8002, &kDio8002},
    {0x8003, 0x8003, &kDio8003},       {0x8004, 0x8004, &kDio8004},
    {0x8005, 0x8005, &kDio8005},       {0x8006, 0x8006, &kDio8006},
    {0x8008, 0x800A, &kStream8008},    {0x800C, 0x800F, &kStream800C},
    {0x8010, 0x8012, &kWatchdog8010},  {0x8014, 0x8016, &kWatchdog8010},
    {0x8018, 0x801A, &kWatchdog8010},  {0x801C, 0x801F, &kWatchdog8010},
    {0x8020, 0x8020, &kCtr8020},       {0x8030, 0x8031, &kDio2},
    {0x8032, 0x8033, &kDio3},          {0x8036, 0x8037, &kDio8036},
    {0x803C, 0x803E, &kDio9},          {0x8040, 0x8044, &kAdc16},
    {0x8140, 0x8144, &kAdc16},         {0x8045, 0x8049, &kAdc64},
    {0x8145, 0x8149, &kAdc64},         {0x804A, 0x805F, &kAdcMux},
    {0x814A, 0x815F, &kAdcMux},        {0x8060, 0x8060, &kDac8060},
    {0x8070, 0x807F, &kDac8060},       {0x8068, 0x8068, &kDacStream8068},
    {0x8180, 0x8180, &kStream8180},
};

// Scans the rows in order and gives null for an ID outside them, which includes DEVICE_NO_PID.
const TCapProfile* FindProfile(uint32_t pid) {
  for (const TCapRow& row : kCapabilityTable)
    if (pid >= row.First && pid <= row.Last) return row.Profile;
  return nullptr;
}

// Writes all ten fields whether the bit is set or not, so it also clears what a profile lacks.
// Anything a helper turns on must therefore be set after this call.
void ApplyFlags(TDeviceData& slot, uint32_t flags) {
  slot.bDACStream = flags & cfDACStream;
  slot.bSetCustomClocks = flags & cfSetCustomClocks;
  slot.bDIODebounce = flags & cfDIODebounce;
  slot.bDIOStream = flags & cfDIOStream;
  slot.bDIOSPI = flags & cfDIOSPI;
  slot.bClearFIFO = flags & cfClearFIFO;
  slot.bDACDIOStream = flags & cfDACDIOStream;
  slot.bGateSelectable = flags & cfGateSelectable;
  slot.bDACBoardRange = flags & cfDACBoardRange;
  slot.bDACChannelCal = flags & cfDACChannelCal;
}

// The block-driven ADC products; those with bit 8 of the product ID also have a DAC pair.
void ApplyAdcGroup(TDeviceData& slot) {
  slot.bADCBulk = true;
  slot.ADCChannels = 16;
  // Set here because the ADC profiles do not carry cfClearFIFO, so ApplyFlags has just cleared it.
  slot.bClearFIFO = true;
  // 0x8140 has the bit and ends with two immediate DACs; 0x8040 shares the same profile but keeps
  // its zero.
  if (slot.PID & 0x100) {
    slot.bDACBoardRange = true;
    slot.ImmDACs = 2;
  }
}

// 0x804A.. in groups of five product IDs: 32, 64, 96, 128, 160 channels.
uint32_t MuxChannelsFromPID(uint32_t pid) { return (((pid - 0x804A) & ~0x100u) / 5 + 1) * 32; }

// Bits 1 and 2 of the ID pick the DAC count, and the mask keeps the index within 0 to 3. For
// 0x8073, the ID & 6 is 2, index 1, so 12 DACs; being odd, it keeps ImmADCs at 0. For 0x8060 the
// index is 0, so 16 DACs, and the even ID gives 2 ADCs.
void ApplyDacCountsFromPID(TDeviceData& slot) {
  static constexpr uint32_t kImmDACsByBits[] = {16, 12, 8, 4};
  slot.ImmDACs = kImmDACsByBits[(slot.PID & 6) >> 1];
  if (!(slot.PID & 1)) slot.ImmADCs = 2;
}

// The host layer's providers ask which products are ours (a device of the table shows its own
// interface, any other its loader's); set once, before any enumeration can run.
[[maybe_unused]] const bool kKnownProductTestSet = (usbhost::SetKnownProductTest([](uint16_t pid) { return FindProfile(pid) != nullptr; }), true);

}  // namespace

void ApplyCapabilityTable(TDeviceData& slot) {
  const TCapProfile* profile = FindProfile(slot.PID);
  if (!profile) return;
  // Set for each listed product, whatever its profile; QueryDeviceInfo and ClearDevices ask a
  // device for its name only when this is set.
  slot.bGetName = true;
  slot.DIOBytes = profile->DIOBytes;
  slot.DIOConfigBits = profile->DIOConfigBits;
  slot.Tristates = profile->Tristates;
  slot.Counters = profile->Counters;
  slot.RootClock = profile->RootClock;
  slot.ImmDACs = profile->ImmDACs;
  slot.ImmADCs = profile->ImmADCs;
  if (profile->DACsUsed) slot.DACsUsed = *profile->DACsUsed;
  slot.ADCMUXChannels = profile->ADCMUXChannels;
  slot.ConfigBytes = profile->ConfigBytes;
  slot.RangeShift = profile->RangeShift;
  slot.WDGBytes = profile->WDGBytes;
  slot.FlashSectors = profile->FlashSectors;
  ApplyFlags(slot, profile->Flags);
  if (profile->Flags & cfADCGroup) ApplyAdcGroup(slot);
  // Clearing bit 8 of the difference makes 0x814A.. count like 0x804A... For 0x8150 the difference
  // 0x106 becomes 6, 6 / 5 + 1 is 2, so 64 channels; 0x805F gives 21 / 5 + 1 = 5, so 160.
  if (profile->Flags & cfMuxFromPID) slot.ADCMUXChannels = MuxChannelsFromPID(slot.PID);
  if (profile->Flags & cfImmDACsFromPID) ApplyDacCountsFromPID(slot);
}

}  // namespace travix
