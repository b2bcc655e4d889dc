// Request handlers of the simulated firmware, listed in request_table.cpp.
#pragma once

#include "sim/requests.h"

namespace travix::sim::firmware {

// Every device.
uint32_t GetDescriptor(TSimDevice& device, TControlRequest& request);    // standard 0x06
uint32_t GetName(TSimDevice& device, TControlRequest& request);          // vendor 0x06
uint32_t Eeprom(TSimDevice& device, TControlRequest& request);           // vendor 0xA2
uint32_t FirmwareVersion(TSimDevice& device, TControlRequest& request);  // vendor 0xA3

// Products with flash (flash.cpp); the others stall.
uint32_t FlashData(TSimDevice& device, TControlRequest& request);   // vendor 0xB5, read and program
uint32_t FlashErase(TSimDevice& device, TControlRequest& request);  // vendor 0xFC, one sector

// The EZ-USB boot loader of devices waiting for firmware.
uint32_t LoaderMemory(TSimDevice& device, TControlRequest& request);     // vendor 0xA0

// ---- Digital I/O (dio) ----
// ---- end dio ----

// ---- Counters (counter) ----
// ---- end counter ----

// ---- Analog input: configuration, scans, calibration (adc) ----
// ---- end adc ----

// ---- Analog input: bulk acquisition and fast scans (adcbulk) ----
// ---- end adcbulk ----

// ---- Analog input: streaming and ring (adcstream) ----
// ---- end adcstream ----

// ---- Analog output (dac) ----
// ---- end dac ----

// ---- FIFO, reset, power-on defaults, ZRT, firmware loading (auxiliary) ----
// The one-byte write of the EZ-USB CPU control register (0xA0 at 0xE600): 1 holds the
// processor, 0 lets it run; a loader let run with an image re-enumerates (sim/auxiliary).
bool IsCpuControlWrite(const TControlRequest& request);
uint32_t CpuControl(TSimDevice& device, TControlRequest& request);          // vendor 0xA0
uint32_t FifoClear(TSimDevice& device, TControlRequest& request);           // vendor 0x34, 0x35, 0x36, 0x38
uint32_t StreamStatus(TSimDevice& device, TControlRequest& request);        // vendor 0xB4
uint32_t DefaultsCommand(TSimDevice& device, TControlRequest& request);     // vendor 0x3C, defaults sub-commands
uint32_t SyncClock(TSimDevice& device, TControlRequest& request);           // vendor 0xC4
uint32_t ZrtDebounce(TSimDevice& device, TControlRequest& request);         // vendor 0x18
uint32_t CombinedWrite(TSimDevice& device, TControlRequest& request);       // vendor 0x8C
// ---- end auxiliary ----

}  // namespace travix::sim::firmware
