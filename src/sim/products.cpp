#include "sim/products.h"

namespace travix::sim {

namespace {

using TProduct = TFirmwareProduct;

TProduct Digital(uint32_t ports, uint32_t tristates = 1) {
  TProduct p;
  p.bKnown = true;
  p.DioPorts = ports;
  p.Tristates = tristates;
  return p;
}

TProduct WithCounters(TProduct p, uint32_t blocks, double clock) {
  p.CounterBlocks = blocks;
  p.CounterClock = clock;
  return p;
}

// 0x4001..0x4003: analog output boards with eight channels and no digital port.
TProduct AnalogOutput(uint16_t pid) {
  TProduct p = Digital(0, 0);
  p.Dacs = 8;
  p.bDacStream = pid != 0x4003;
  return p;
}

// 0x8001..0x8006: the digital I/O boards, some with counters.
TProduct DigitalIo(uint16_t pid) {
  switch (pid) {
    case 0x8001: {
      TProduct p = WithCounters(Digital(4), 3, 3000000.0);
      p.bCustomClocks = p.bDebounce = true;
      return p;
    }
    case 0x8002: return Digital(6);
    case 0x8003: return Digital(12);
    case 0x8004: {
      TProduct p = Digital(4);
      p.DioConfigBits = 32;
      p.bCustomClocks = true;
      return p;
    }
    case 0x8005: {
      TProduct p = Digital(3);
      p.DioConfigBits = 4;
      p.bDebounce = true;
      return p;
    }
    default: {  // 0x8006
      TProduct p = WithCounters(Digital(3), 2, 10000000.0);
      p.DioConfigBits = 4;
      p.bCustomClocks = p.bDebounce = true;
      return p;
    }
  }
}

// 0x8008..0x800F and 0x8180: the digital streaming boards.
TProduct DigitalStream(uint16_t pid) {
  const bool wide = pid >= 0x800C && pid <= 0x800F;
  TProduct p = Digital(wide ? 4 : 1, wide ? 2 : 0);
  p.bDioStream = p.bClearFifo = true;
  p.bSpi = pid != 0x8180;
  if (wide) {
    p.Dacs = 1;
    p.bDacDioStream = true;
  }
  return p;
}

// 0x8040..0x805F, and the same with bit 8 set, which adds a DAC pair: the analog input boards.
TProduct AnalogInput(uint16_t pid) {
  TProduct p = WithCounters(Digital(2), 1, 10000000.0);
  p.bBlockAdc = p.bClearFifo = true;
  const uint16_t model = pid & ~0x100;
  if (model <= 0x8044) {
    p.MuxChannels = 16;
    p.ConfigBytes = 20;
  } else if (model <= 0x8049) {
    p.MuxChannels = 64;
    p.ConfigBytes = 21;
    p.RangeShift = 2;
  } else {  // multiplexer boards in groups of five: 32, 64, ... 160 channels
    p.MuxChannels = ((model - 0x804A) / 5 + 1) * 32;
    p.ConfigBytes = 21;
    p.RangeShift = 3;
  }
  if (pid & 0x100) {
    p.Dacs = 2;
    p.bDacBoardRange = true;
  }
  return p;
}

// 0x8060 and 0x8070..0x807F: analog output boards with flash; bits 1-2 give the channels, and
// the even product IDs have two analog inputs.
TProduct AnalogOutputWithFlash(uint16_t pid) {
  static constexpr uint32_t kDacsByBits[] = {16, 12, 8, 4};
  TProduct p = Digital(2);
  p.Dacs = kDacsByBits[(pid >> 1) & 3];
  p.ImmediateAdcs = (pid & 1) ? 0 : 2;
  p.FlashSectors = 32;
  p.bDacBoardRange = p.bDacChannelCal = true;
  return p;
}

bool In(uint16_t pid, uint16_t first, uint16_t last) { return pid >= first && pid <= last; }

}  // namespace

TFirmwareProduct FirmwareProduct(uint16_t pid) {
  if (In(pid, 0x4001, 0x4003)) return AnalogOutput(pid);
  if (In(pid, 0x8001, 0x8006)) return DigitalIo(pid);
  if (In(pid, 0x8008, 0x800A) || In(pid, 0x800C, 0x800F) || pid == 0x8180) return DigitalStream(pid);
  if (In(pid, 0x8010, 0x801F) && pid != 0x8013 && pid != 0x8017 && pid != 0x801B) {  // watchdog boards
    TProduct p = Digital(4);
    p.WatchdogBytes = 2;
    return p;
  }
  if (pid == 0x8020) {
    TProduct p = WithCounters(Digital(0, 0), 5, 10000000.0);
    p.bGateSelectable = true;
    return p;
  }
  if (In(pid, 0x8030, 0x8031)) return Digital(2);
  if (In(pid, 0x8032, 0x8033)) return Digital(3);
  if (In(pid, 0x8036, 0x8037)) {
    TProduct p = Digital(2);
    p.ImmediateAdcs = 2;
    return p;
  }
  if (In(pid, 0x803C, 0x803E)) return Digital(9);
  if (In(pid & ~0x100, 0x8040, 0x805F)) return AnalogInput(pid);
  if (pid == 0x8060 || In(pid, 0x8070, 0x807F)) return AnalogOutputWithFlash(pid);
  if (pid == 0x8068) {
    TProduct p = Digital(2);
    p.Dacs = 1;
    p.bDioStream = p.bClearFifo = p.bDacDioStream = true;
    return p;
  }
  return {};
}

}  // namespace travix::sim
