// The digital I/O requests, and the sub-commands of the extended request.
#pragma once

#include <cstdint>

namespace travix {

inline constexpr uint8_t kDioWriteRequest = 0x10;              // the whole output image (OUT)
inline constexpr uint8_t kDioReadRequest = 0x11;               // the lines of every port (IN)
inline constexpr uint8_t kDioConfigureRequest = 0x12;          // outputs, directions and tristates (OUT)
inline constexpr uint8_t kDioConfigurationQueryRequest = 0x13; // directions and tristates as set (IN)
inline constexpr uint8_t kDioLatchRecordRequest = 0x14;        // the latch record; reading re-arms it (IN)
inline constexpr uint8_t kDioDebouncedRequest = 0x15;          // the debounced lines (IN)
inline constexpr uint8_t kDioConfigureMaskedRequest = 0x1F;    // configuration by selected bits (OUT)
inline constexpr uint8_t kDioWordRequest = 0x50;               // a 16-bit word at index:value (IN and OUT)
inline constexpr uint8_t kDioStreamStartOutputRequest = 0xBB;  // starts the digital stream for writing (OUT)
inline constexpr uint8_t kDioStreamStartInputRequest = 0xBC;   // starts the digital stream for reading (OUT)
inline constexpr uint8_t kDioStreamClocksRequest = 0xBD;       // the stream's two oscillators, 5 bytes (OUT)
inline constexpr uint8_t kDioSpiWriteRequest = 0xC0;           // one SPI register byte (OUT)
inline constexpr uint8_t kDioSpiReadRequest = 0xC1;            // one SPI register byte (IN)

// The extended request: its index selects a sub-command. The power-on defaults are
// sub-commands of it too (defaults_commands.h).
inline constexpr uint8_t kExtendedRequest = 0x3C;

inline constexpr uint16_t kDioTickRate = 0x8001;     // the tick clock's divisor, complemented, as value
inline constexpr uint16_t kDioAutomapTable = 0x81;   // the automap table, whole
inline constexpr uint16_t kDioAutomapClear = 0x82;   // empties the automap table
inline constexpr uint16_t kDioAutomapDivisor = 0x83; // the automap tick divisor, one byte
inline constexpr uint16_t kDioAutomapAdd = 0x84;     // one automap entry, two bytes
inline constexpr uint16_t kDioPwm = 0x71;            // the PWM block
inline constexpr uint16_t kDioLatchDivisor = 0x63;   // the latch divisor, one byte
inline constexpr uint16_t kDioDebounceConfig = 0x51; // the debounce configuration bytes

inline constexpr uint32_t kAutomapTableBytes = 64;        // followed by the entry count
inline constexpr uint32_t kPwmBytes = 16;                 // after the header byte, followed by the entry count
inline constexpr uint32_t kDebounceConfigMaxBytes = 1024;

}  // namespace travix
