// What each simulated product's firmware has: the device's own model of itself, written apart
// from the library's capability table, as a firmware knows only itself. A test holds the
// library's table against it, so a wrong row is found rather than agreed with.
#pragma once

#include <cstdint>

namespace travix::sim {

struct TFirmwareProduct {
  bool bKnown = false;          // a product of the family at all; it answers the name request
  uint32_t DioPorts = 0;        // 8-bit digital ports
  uint32_t DioConfigBits = 0;   // direction bits; 0 when there is one a port
  uint32_t Tristates = 0;       // tristate control bytes
  uint32_t CounterBlocks = 0;   // 8254s, three counters each
  double CounterClock = 0.0;    // the counters' root clock, Hz
  bool bGateSelectable = false;
  bool bCustomClocks = false;
  bool bDebounce = false;
  bool bDioStream = false;
  bool bSpi = false;
  bool bClearFifo = false;
  uint32_t Dacs = 0;            // immediate analog outputs
  bool bDacStream = false;
  bool bDacDioStream = false;
  bool bDacBoardRange = false;
  bool bDacChannelCal = false;
  uint32_t ImmediateAdcs = 0;
  bool bBlockAdc = false;       // the ADC configured by a block of bytes
  uint32_t MuxChannels = 0;
  uint32_t ConfigBytes = 0;     // the ADC's configuration block
  uint8_t RangeShift = 0;
  uint32_t FlashSectors = 0;
  uint32_t WatchdogBytes = 0;
};

// The firmware of productId; a product no firmware is answers bKnown false and nothing else.
TFirmwareProduct FirmwareProduct(uint16_t productId);

}  // namespace travix::sim
