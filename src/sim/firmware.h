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
// Ports (dio/dio_ports.cpp).
uint32_t DioWrite(TSimDevice& device, TControlRequest& request);               // vendor 0x10
uint32_t DioRead(TSimDevice& device, TControlRequest& request);                // vendor 0x11 (shared)
uint32_t DioConfigure(TSimDevice& device, TControlRequest& request);           // vendor 0x12, both forms
uint32_t DioConfigurationQuery(TSimDevice& device, TControlRequest& request);  // vendor 0x13
uint32_t DioConfigureMasked(TSimDevice& device, TControlRequest& request);     // vendor 0x1F
uint32_t DioWord(TSimDevice& device, TControlRequest& request);                // vendor 0x50, both ways
// Digital stream (dio/dio_stream.cpp); the codes are shared with the analog families.
uint32_t DioStreamStartOutput(TSimDevice& device, TControlRequest& request);  // vendor 0xBB
uint32_t DioStreamStartInput(TSimDevice& device, TControlRequest& request);   // vendor 0xBC
uint32_t DioStreamClocks(TSimDevice& device, TControlRequest& request);       // vendor 0xBD
// Extended digital commands, latch, debounce, SPI (dio/dio_extended.cpp).
uint32_t DioExtended(TSimDevice& device, TControlRequest& request);     // vendor 0x3C (shared)
uint32_t DioLatchRecord(TSimDevice& device, TControlRequest& request);  // vendor 0x14
uint32_t DioDebounced(TSimDevice& device, TControlRequest& request);    // vendor 0x15
uint32_t DioSpiWrite(TSimDevice& device, TControlRequest& request);     // vendor 0xC0
uint32_t DioSpiRead(TSimDevice& device, TControlRequest& request);      // vendor 0xC1
// ---- end dio ----

// ---- Counters (counter) ----
// The 8254 counters (counter/counter_firmware.cpp) and gate waiting (counter/gate_events.cpp).
uint32_t CounterRead(TSimDevice& device, TControlRequest& request);          // vendor 0x20
uint32_t CounterMode(TSimDevice& device, TControlRequest& request);          // vendor 0x21
uint32_t CounterLoad(TSimDevice& device, TControlRequest& request);          // vendor 0x22
uint32_t CounterModeLoad(TSimDevice& device, TControlRequest& request);      // vendor 0x23, both ways
uint32_t CounterSelectGate(TSimDevice& device, TControlRequest& request);    // vendor 0x24
uint32_t CounterReadAll(TSimDevice& device, TControlRequest& request);       // vendor 0x25 and 0x26
uint32_t CounterWaitGates(TSimDevice& device, TControlRequest& request);     // vendor 0x27
uint32_t CounterEndWaitGates(TSimDevice& device, TControlRequest& request);  // vendor 0x29
// ---- end counter ----

// ---- Analog input: configuration, scans, calibration (adc) ----
// Products with the block-driven ADC or immediate channels (sim/adc/adc_requests.cpp).
uint32_t AdcConfigRead(TSimDevice& device, TControlRequest& request);   // vendor 0xD2
uint32_t AdcConfigWrite(TSimDevice& device, TControlRequest& request);  // vendor 0xBE
uint32_t AdcAcquire(TSimDevice& device, TControlRequest& request);      // vendor 0xBC, data 05 00 00 00
uint32_t AdcStart(TSimDevice& device, TControlRequest& request);        // vendor 0xBF, start / immediate read
uint32_t AdcCalQuery(TSimDevice& device, TControlRequest& request);     // vendor 0xBA
uint32_t AdcCalNotice(TSimDevice& device, TControlRequest& request);    // vendor 0xBB with an entry count
// ---- end adc ----

// ---- Analog input: bulk acquisition and fast scans (adcbulk) ----
uint32_t FastScanSwitch(TSimDevice& device, TControlRequest& request);  // vendor 0xD4
// ---- end adcbulk ----

// ---- Analog input: streaming and ring (adcstream) ----
// Continuous acquisition (adcstream/stream_firmware.cpp).
uint32_t AdcStreamControl(TSimDevice& device, TControlRequest& request);       // vendor 0xBC: start, stop, held bytes
uint32_t AdcStreamClockedStart(TSimDevice& device, TControlRequest& request);  // vendor 0xC5
// ---- end adcstream ----

// ---- Analog output (dac) ----
uint32_t DacImmediate(TSimDevice& device, TControlRequest& request);      // vendor 0xB3
uint32_t DacBoardRange(TSimDevice& device, TControlRequest& request);     // vendor 0xB7, out and in
uint32_t DacChannelCal(TSimDevice& device, TControlRequest& request);     // vendor 0xF0
uint32_t DacStreamControl(TSimDevice& device, TControlRequest& request);  // vendor 0xB0
uint32_t DacStreamClear(TSimDevice& device, TControlRequest& request);    // vendor 0xB1
uint32_t DacSampleClock(TSimDevice& device, TControlRequest& request);    // vendor 0xB2
// Every bulk OUT transfer, after its capture: the DAC's sample words. Mutex held.
void DacBulkOut(TSimDevice& device, uint8_t pipeId, const uint8_t* data, uint32_t length);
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
