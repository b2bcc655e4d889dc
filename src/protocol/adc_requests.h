// The analog input requests: the configuration block, scans and acquisitions, calibration and
// the fast-scan switch.
#pragma once

#include <cstdint>

namespace travix {

inline constexpr uint8_t kAdcCalQueryRequest = 0xBA;    // whether the device takes calibration tables (IN, 1 byte)
inline constexpr uint8_t kAdcCalSupported = 0xBB;       // the calibration query's answer when it does
inline constexpr uint8_t kAdcCalNoticeRequest = 0xBB;   // a table block follows on bulk OUT (OUT)
inline constexpr uint8_t kAdcAcquireRequest = 0xBC;     // samples to take, as index:value (OUT)
inline constexpr uint8_t kAdcConfigWriteRequest = 0xBE; // the configuration block (OUT)
inline constexpr uint8_t kAdcStartRequest = 0xBF;       // OUT starts a scan; IN reads the immediate channels
inline constexpr uint8_t kAdcConfigReadRequest = 0xD2;  // the configuration block (IN)
inline constexpr uint8_t kFastScanSwitchRequest = 0xD4; // fast-scan mode on or off, one data byte (OUT)

// The acquire request's data: the 32-bit little-endian number 5.
inline constexpr uint8_t kAdcAcquireData[4] = {0x05, 0x00, 0x00, 0x00};
inline constexpr uint16_t kFastScanSwitchValue = 0x1E;

}  // namespace travix
