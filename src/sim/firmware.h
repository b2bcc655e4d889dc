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
uint32_t AcquireInterim(TSimDevice& device, TControlRequest& request);  // vendor 0xBC
uint32_t FastScanSwitch(TSimDevice& device, TControlRequest& request);  // vendor 0xD4
// ---- end adcbulk ----

// ---- Analog input: streaming and ring (adcstream) ----
// ---- end adcstream ----

// ---- Analog output (dac) ----
// ---- end dac ----

// ---- FIFO, reset, power-on defaults, ZRT, firmware loading (auxiliary) ----
// ---- end auxiliary ----

}  // namespace travix::sim::firmware
