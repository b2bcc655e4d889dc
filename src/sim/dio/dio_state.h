// The simulated firmware's own state for this family; a member of TSimDevice,
// guarded by its Mutex.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace travix::sim {

// The product's digital shape, taken from the library's capability table on first use.
struct TDioShape {
  uint32_t Ports = 0;       // bytes of port data
  uint32_t ConfigBits = 0;  // direction bits (one per port unless the product says otherwise)
  uint32_t Tristates = 0;   // tristate bits
  bool bStream = false;     // digital stream requests 0xBB/0xBC/0xBD
  bool bSpi = false;        // SPI requests 0xC0/0xC1
  bool bDacStream = false;  // the DAC runs off the digital stream

  uint32_t DirectionBytes() const { return (ConfigBits + 7) / 8; }
  uint32_t TristateBytes() const { return (Tristates + 7) / 8; }
};

// The two oscillators of the digital stream as the last clock block (0xBD) set them.
struct TDioClocks {
  uint8_t Flags = 0;        // bit 0: write clock off, bit 1: read clock off
  uint16_t WriteWord = 0;   // oscillator words as numbers (OCT << 12 | CODE << 2)
  uint16_t ReadWord = 0;
  double WriteHz = 0.0;     // 0 when off
  double ReadHz = 0.0;
  uint32_t Blocks = 0;      // clock blocks received
};

struct TDioStreamState {
  uint32_t Starts = 0;     // start requests (0xBB, 0xBC) received
  bool bStarted = false;   // a start request was received
  bool bReading = false;   // the last start was for input (0xBC)
  TDioClocks Clocks;
  // What the input stream delivers on 0x86: these bytes, once or over and over; empty with
  // bCounting gives little-endian 16-bit samples counting up from 0.
  std::vector<uint8_t> Pattern;
  bool bRepeat = true;
  bool bCounting = true;
  uint64_t Position = 0;   // bytes of the pattern or count delivered so far
};

// What the extended commands (0x3C) last set, kept as received.
struct TDioExtendedState {
  uint16_t TickValue = 0;            // value field of the tick rate command (65535 - divisor)
  bool bTickSet = false;
  std::vector<uint16_t> AutomapEntries;  // the table: set whole (0x81), added to (0x84), cleared (0x82)
  uint8_t AutomapDivisor = 0;
  std::vector<uint8_t> PwmBlock;      // the whole block: header, 16 bytes, entry count
  uint8_t LatchDivisor = 0;
  std::vector<uint8_t> DebounceConfig;
  std::vector<uint8_t> LatchRecord;   // 3 x ports; reading it (0x14) re-arms the latches
};

struct TDioState {
  bool bShaped = false;  // Shape and the port arrays are set (DioOf)
  TDioShape Shape;
  std::vector<uint8_t> Outputs;    // output latches, as 0x10 and the configuration requests set
  std::vector<uint8_t> Inputs;     // what drives the lines from outside
  std::vector<uint8_t> Direction;  // set bit: its lines are outputs
  std::vector<uint8_t> Tristate;   // set bit: its lines' outputs float
  std::map<uint32_t, uint16_t> Words;  // the word space of request 0x50; absent words read 0
  TDioStreamState Stream;
  TDioExtendedState Extended;
  std::map<uint16_t, uint8_t> SpiRegisters;  // index (address << 8 | register) -> value
};

}  // namespace travix::sim
