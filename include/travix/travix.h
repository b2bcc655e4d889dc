/*
 * TRAVIX: one flat C interface to a family of USB data-acquisition devices.
 *
 * Results. Every function returns an unsigned 32-bit Win32 error code, 0 for success, unless
 * its comment says otherwise. The codes this library gives a meaning of its own:
 *   2    ERROR_FILE_NOT_FOUND       no device for the index
 *   6    ERROR_INVALID_HANDLE       closing a slot that holds neither a device nor a removed one
 *   24   ERROR_BAD_LENGTH           a byte count beyond its area or limit
 *   25   ERROR_SEEK                 an address or flash sector out of range
 *   30   ERROR_READ_FAULT           the device descriptor came back short
 *   31   ERROR_GEN_FAILURE          a transfer failed without a system error code
 *   50   ERROR_NOT_SUPPORTED        not supported by this device, driver path or firmware
 *   52   ERROR_DUP_NAME             several devices where exactly one was required
 *   87   ERROR_INVALID_PARAMETER    a bad argument
 *   998  ERROR_NOACCESS             the caller's buffer cannot be read or written
 *   1349 ERROR_BAD_TOKEN_TYPE       the device lacks the feature
 *   1359 ERROR_INTERNAL_ERROR       an exception was caught inside the function
 *   1413 ERROR_INVALID_INDEX        a device index of 32 or more that is not special
 *   1617 ERROR_DEVICE_REMOVED       the device is gone; its slot is in the removed state
 * Other codes a driver or the system reports are passed on unchanged (for example 121
 * ERROR_SEM_TIMEOUT for a transfer that timed out).
 *
 * Device indexes. 0 to 31 name a slot of the device table; TRAVIX_DEVICE_INDEX_FIRST names the
 * lowest slot holding a device, TRAVIX_DEVICE_INDEX_ONLY the one slot holding a device (52 when
 * there are several). Devices are found when the library loads. A device that is unplugged
 * while in use leaves its slot in the removed state (1617) until the slot is closed; plugged in
 * again, it is found in the lowest free slot.
 *
 * Names. Every function is exported under its name, under the name with a leading underscore
 * (the same entry) and under the name with the prefix VB, a separate entry that uses the
 * stdcall convention in 32-bit Windows builds (for Visual Basic and similar callers); the plain
 * and underscore names use cdecl there. On 64-bit builds all three use the platform convention.
 *
 * Threads. Every function may be called from any thread; there is no global lock. Requests of
 * several threads to one device run concurrently. Settings held in a device are changed by
 * read, change and write: change one device's settings from one thread at a time.
 */
#ifndef TRAVIX_TRAVIX_H
#define TRAVIX_TRAVIX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && !defined(TRAVIX_BUILDING)
#define TRAVIX_API __declspec(dllimport)
#else
#define TRAVIX_API
#endif

#define TRAVIX_DEVICE_SLOT_COUNT 32u
#define TRAVIX_DEVICE_INDEX_FIRST 0xFFFFFFFEu
#define TRAVIX_DEVICE_INDEX_ONLY 0xFFFFFFFDu

/* ---- Device table ---------------------------------------------------------------------------- */

/* Closes the device in a slot and frees the slot; a removed device's slot is released.
 * 0; 6 when the slot holds neither a device nor a removed device; 1413, 2 or 52 for the index;
 * when releasing a handle raises an error, the thread's last error (31 when that is 0). */
TRAVIX_API uint32_t TRAVIX_CloseDevice(uint32_t DeviceIndex);

/* The calling thread's last-error value (on Windows the system's GetLastError). The index
 * lookups and the firmware loader report their reason through it. */
TRAVIX_API uint32_t TRAVIX_GetLastError(void);

/* ---- Generic vendor requests ----------------------------------------------------------------- */

/* Sends a vendor IN request (request type 0xC0) on endpoint 0 and reads its data stage.
 * *pDataSize: on entry the bytes asked for and the room in pData; on success the bytes received.
 * The setup packet's length is the low 16 bits of *pDataSize.
 * 0; index codes; 998 for a null buffer with a non-zero size; 1617 when the device is gone
 * (its slot becomes removed); otherwise the driver's code (31 when it gave none). */
TRAVIX_API uint32_t GenericVendorRead(uint32_t DeviceIndex, uint8_t Request, uint16_t Value, uint16_t Index,
                                      uint32_t* pDataSize, void* pData);

/* Sends a vendor OUT request (request type 0x40) with DataSize bytes of pData.
 * Codes as GenericVendorRead. */
TRAVIX_API uint32_t GenericVendorWrite(uint32_t DeviceIndex, uint8_t Request, uint16_t Value, uint16_t Index,
                                       uint32_t DataSize, void* pData);

/* ---- Discovery and identity ------------------------------------------------------------------ */

/* Finds newly plugged devices, reads the capabilities of every slot and returns a mask whose
 * bit i is set when slot i holds a usable device (0 when none). */
TRAVIX_API uint32_t GetDevices(void);

/* What a device is. Every pointer may be null. *pPID: USB product ID; *pDIOBytes: digital I/O
 * bytes; *pCounters: 8254 counter blocks. *pNameSize: on entry the room in pName in characters;
 * on return the length of the device's name in characters (0 for devices without a name). The
 * name is copied with a terminating zero when the room exceeds its length, else cut to the room
 * without one: call with *pNameSize 0 to learn the length. Characters outside the 8-bit range
 * become '?' on Linux; Windows converts to the system ANSI code page. An empty slot makes the
 * library look for new devices first. 0; index and capability codes; transfer codes. */
TRAVIX_API uint32_t QueryDeviceInfo(uint32_t DeviceIndex, uint32_t* pPID, uint32_t* pNameSize, char* pName,
                                    uint32_t* pDIOBytes, uint32_t* pCounters);

/* Frees every slot whose device was removed, and probes the present devices that answer the
 * name request: one that has gone is marked removed. Always 0. */
TRAVIX_API uint32_t ClearDevices(void);

/* The slot a device index names (special indexes resolved), or 0xFFFFFFFF; the thread's last
 * error (TRAVIX_GetLastError) holds the reason: 0, 1413, 2 or 52. A plain index below 32 is
 * returned as it is, whether or not its slot holds a device. */
TRAVIX_API uint32_t ResolveDeviceIndex(uint32_t DeviceIndex);

/* The lowest slot whose device has this serial number, or 0xFFFFFFFF (last error not set). */
TRAVIX_API uint32_t GetDeviceBySerialNumber(uint64_t SerialNumber);

/* The lowest slot whose user EEPROM byte 0 equals Data, or 0xFFFFFFFF. Last error: 0 for
 * exactly one match, 52 for several (the lowest is returned), 2 for none. */
TRAVIX_API uint32_t GetDeviceByEEPROMByte(uint8_t Data);

/* The lowest slot whose user EEPROM holds these DataSize bytes at StartAddress, or 0xFFFFFFFF.
 * Last error as GetDeviceByEEPROMByte; 24 for DataSize above 256; 998 for a null pData.
 * DataSize 0 answers as ResolveDeviceIndex(TRAVIX_DEVICE_INDEX_FIRST). */
TRAVIX_API uint32_t GetDeviceByEEPROMData(uint32_t StartAddress, uint32_t DataSize, uint8_t* pData);

/* Closes every slot and looks for devices again; slot numbers may change. Always 0. */
TRAVIX_API uint32_t TRAVIX_ReloadDeviceLinks(void);

/* The device's serial number (EEPROM 0x1DF8, little-endian). A device without one answers
 * 0xFFFFFFFFFFFFFFFF and 50. 87 for a null pointer; a failed or short read is reported as a
 * transfer failure (1617 when the device is gone). */
TRAVIX_API uint32_t GetDeviceSerialNumber(uint32_t DeviceIndex, uint64_t* pSerialNumber);

/* The serial number as bytes, lowest first: min(8, *pBufferSize) bytes are copied (the size is
 * not written back). Codes as GetDeviceSerialNumber; nothing is copied unless 0. */
TRAVIX_API uint32_t GetDeviceUniqueStr(uint32_t DeviceIndex, uint32_t* pBufferSize, uint8_t* pBuffer);

/* Not supported: always 50. */
TRAVIX_API uint32_t SelectDeviceViaUI(void* Reserved1, void* Reserved2, void* Reserved3, void* Reserved4,
                                      void* Reserved5, void* Reserved6, void* Reserved7);

/* ---- EEPROM and flash ------------------------------------------------------------------------ */

/* The 256-byte user area of the EEPROM, addresses 0 to 255. The address and length checks come
 * before the device index: 25 for a start above 255, 24 for a count past the end.
 * *pDataSize: bytes asked for; on success the bytes received. */
TRAVIX_API uint32_t CustomEEPROMRead(uint32_t DeviceIndex, uint32_t StartAddress, uint32_t* pDataSize,
                                     uint8_t* pData);
/* Writes the user area in pieces of at most 32 bytes; a failing piece stops the write (earlier
 * pieces stay written). Checks as CustomEEPROMRead. */
TRAVIX_API uint32_t CustomEEPROMWrite(uint32_t DeviceIndex, uint32_t StartAddress, uint32_t DataSize,
                                      uint8_t* pData);

/* Reads flash at byte addresses 0 to 0xFFFFF. An odd count is rounded down (the caller's count
 * is changed first); on success *pDataSize holds the bytes received. 1349 without flash; 25 for
 * a start above 0xFFFFF; 24 for a count past 0x100000. */
TRAVIX_API uint32_t TRAVIX_FlashRead(uint32_t DeviceIndex, uint32_t StartAddress, uint32_t* pDataSize,
                                     uint8_t* pData);
/* Writes flash at byte addresses 0 to 0x1FFFFF in pieces of at most 4096 bytes (an odd count is
 * rounded down). Flash bits only go from 1 to 0: erase a sector first. 1349, 25, 24 as above. */
TRAVIX_API uint32_t TRAVIX_FlashWrite(uint32_t DeviceIndex, uint32_t StartAddress, uint32_t DataSize,
                                      uint8_t* pData);
/* Erases one 64 KiB sector (0 to 31) to 0xFF. 1349 without flash; 25 for a sector out of range. */
TRAVIX_API uint32_t TRAVIX_FlashEraseSector(uint32_t DeviceIndex, int32_t Sector);

/* ---- Raw pipes and debug functions (plain names only) ---------------------------------------- */

/* Reads a bulk IN pipe (endpoint address with bit 7 set, e.g. 0x86; low 8 bits used).
 * *pBytesRead (may be null): bytes received. 998 for a null buffer with a non-zero size. */
TRAVIX_API uint32_t KBX_GenericBulkIn(uint32_t DeviceIndex, uint32_t PipeID, void* pData, uint32_t DataSize,
                                      uint32_t* pBytesRead);
/* Writes a bulk OUT pipe (e.g. 0x02). *pBytesWritten (may be null): bytes sent. */
TRAVIX_API uint32_t KBX_GenericBulkOut(uint32_t DeviceIndex, uint32_t PipeID, void* pData, uint32_t DataSize,
                                       uint32_t* pBytesWritten);
/* The device's endpoints, WinUSB path only (50 on the CyUSB path). *pPipeCount: on entry the
 * room in pPipes; on return the number of endpoints. Each element is (pipe type << 8) | endpoint
 * address (type 2 is bulk: 0x286 is bulk IN endpoint 6). Elements not reached keep 0xFFFFFFFF. */
TRAVIX_API uint32_t GetPipes(uint32_t DeviceIndex, uint32_t* pPipeCount, uint32_t* pPipes);
/* The low 32 bits of the handle the calling thread uses for the device. */
TRAVIX_API uint32_t GetDeviceHandle(uint32_t DeviceIndex, uint32_t* pHandle);
/* Checks the index and answers 50: interfaces cannot be switched. */
TRAVIX_API uint32_t DEB_SetInterface(uint32_t DeviceIndex, uint16_t Interface);
/* Not supported: always 50. */
TRAVIX_API uint32_t DEB_BulkIn(uint32_t DeviceIndex, uint32_t PipeID, void* pData, uint32_t DataSize);
/* KBX_GenericBulkOut without the count. */
TRAVIX_API uint32_t DEB_BulkOut(uint32_t DeviceIndex, uint32_t PipeID, void* pData, uint32_t DataSize);

/* ---- Digital I/O (dio) ---- */
/* Ports are bytes of lines: line n is bit (n mod 8) of port (n div 8), port 0 first. Direction
 * and tristate masks number their control bits the same way; a direction mask has
 * (direction bits + 7) / 8 bytes, a tristate mask (tristate bits + 7) / 8 (see travix info).
 * The bits go to the device unchanged.
 *
 * Output image. The library keeps a copy of the outputs it last sent (all zeros when the device
 * is first used) so one port or line can be written without reading the device: every write
 * sends all ports, those not named with their image values. The image is updated before the
 * request goes out and keeps the new values when the request fails. It is changed by read,
 * change and write without a lock: write one device's outputs from one thread at a time.
 *
 * Codes of this group: 1349 when the device has no digital I/O (or no tristate control where
 * named); 87 for a null pointer; 487 for a port or line out of range; 1359 for an internal
 * failure; index codes and transfer codes as GenericVendorRead. */

/* Sets directions, outputs and one tristate flag for every line (0: off; the flag is sent
 * widened as a signed byte, so 0xFF gives 0xFFFF). pOutMask: the direction mask; pData: one byte
 * per port, also taken into the output image. */
TRAVIX_API uint32_t DIO_Configure(uint32_t DeviceIndex, int8_t bTristate, uint8_t* pOutMask, uint8_t* pData);
/* As DIO_Configure with a tristate mask of one bit per tristate control. 1349 also when the
 * device has no tristate control. */
TRAVIX_API uint32_t DIO_ConfigureEx(uint32_t DeviceIndex, uint8_t* pOutMask, uint8_t* pData, uint8_t* pTristateMask);
/* Reads the direction and tristate masks from the device. 1349 when the device has no tristate
 * control. The masks are written only on success. */
TRAVIX_API uint32_t DIO_ConfigurationQuery(uint32_t DeviceIndex, uint8_t* pOutMask, uint8_t* pTristateMask);
/* Changes only selected bits of the direction, output and tristate masks. Each group is a value
 * array and a mask array (set bits select); any pointer may be null:
 *   value and mask given: used as given;   value only: every bit of the value applies;
 *   mask only: values 0 (outputs: 1) under that mask;
 *   neither: directions and outputs stay as they are, every tristate bit is cleared.
 * The output image takes the output values under the output mask only, so it stays equal to
 * what the device drives. 1349 without digital I/O or tristate control. */
TRAVIX_API uint32_t DIO_ConfigureMasked(uint32_t DeviceIndex, uint8_t* pOuts, uint8_t* pOutsMask, uint8_t* pData,
                                        uint8_t* pDataMask, uint8_t* pTristates, uint8_t* pTristatesMask);

/* Writes every port from pData (one byte per port), through the output image. */
TRAVIX_API uint32_t DIO_WriteAll(uint32_t DeviceIndex, uint8_t* pData);
/* Writes one port; the others are sent with their image values. 487 for a port out of range. */
TRAVIX_API uint32_t DIO_Write8(uint32_t DeviceIndex, uint32_t ByteIndex, uint8_t Data);
/* Sets (bData non-zero) or clears one line; the rest are sent with their image values.
 * 487 for a line out of range. */
TRAVIX_API uint32_t DIO_Write1(uint32_t DeviceIndex, uint32_t BitIndex, uint8_t bData);
/* Reads every port's lines into pData (one byte per port). The image is not used. */
TRAVIX_API uint32_t DIO_ReadAll(uint32_t DeviceIndex, uint8_t* pData);
/* Reads one port's lines; *pData is written only on success. 487 for a port out of range. */
TRAVIX_API uint32_t DIO_Read8(uint32_t DeviceIndex, uint32_t ByteIndex, uint8_t* pData);
/* Reads one line: *pData becomes 1 or 0, only on success. 487 for a line out of range. */
TRAVIX_API uint32_t DIO_Read1(uint32_t DeviceIndex, uint32_t BitIndex, uint8_t* pData);
/* Writes one 16-bit word at a 32-bit address of the device's word space (request 0x50, address
 * low half in the value field, high half in the index field). No capability is checked. */
TRAVIX_API uint32_t TRAVIX_OfflineWrite1(uint32_t DeviceIndex, uint32_t Address, uint16_t Value);
/* Reads one word as TRAVIX_OfflineWrite1 addresses it; *pValue is written only on success. */
TRAVIX_API uint32_t TRAVIX_OfflineRead1(uint32_t DeviceIndex, uint32_t Address, uint16_t* pValue);

/* Digital streams move 16-bit samples over a bulk pipe (input from 0x86, output to 0x02), clocked
 * by two oscillators, a read clock and a write clock. Each oscillator runs at
 * 2078 x 2^OCT / (2 - CODE / 1024) Hz for an octave OCT of 0 to 15 and a code of 0 to 1023,
 * from 1039 Hz to 40 MHz (higher requests are held at 40 MHz). One thread at a time drives a
 * device's stream. 1349 for every call when the device has no digital stream. */

/* Opens the stream for reading (bIsRead non-zero) or writing. 4 when a stream is open already.
 * Devices whose DAC runs off the digital stream are opened without a request. */
TRAVIX_API uint32_t DIO_StreamOpen(uint32_t DeviceIndex, uint32_t bIsRead);
/* Sets both oscillators, open stream or not. A frequency of exactly 0 stops that clock; any
 * other is set to the nearest frequency the oscillator makes (below 1039 Hz: 1039 Hz) and that
 * frequency is written back. 87 for a null pointer or a negative or NaN frequency (nothing is
 * sent or written back). */
TRAVIX_API uint32_t DIO_StreamSetClocks(uint32_t DeviceIndex, double* pReadClockHz, double* pWriteClockHz);
/* Moves FramePoints samples between the caller's buffer and the open stream, straight from or
 * into pFrameData, in pieces of the streaming block size (TRAVIX_SetStreamingBlockSize; 31744
 * samples by default). *pBytesTransferred: the bytes moved, also after a failure (it is set to 0
 * first). 2 when no stream is open; 87 for 0 samples or a null pointer; 38 when a full-size
 * piece moved fewer bytes than asked or failed (a short last piece is not an error: compare the
 * count). The stream stays open after a failure. */
TRAVIX_API uint32_t DIO_StreamFrame(uint32_t DeviceIndex, uint32_t FramePoints, uint16_t* pFrameData,
                                    uint32_t* pBytesTransferred);
/* Closes the stream; the device is not told. 2 when no stream is open. */
TRAVIX_API uint32_t DIO_StreamClose(uint32_t DeviceIndex);

/* Extended digital features. Every call below except the SPI calls first checks once per
 * device that its firmware has the extended commands: 50 when it has not, before any check of
 * the arguments. Further codes: 998 for a null pointer the call reads or writes; 24 for a count
 * above its limit. The bytes' meaning is the firmware's. */

/* Sets the global tick from *pTickRateHz (not changed): divisor round(12 MHz / rate), held to
 * 0..65535 (a rate of 0 gives 65535); the device receives 65535 minus the divisor. 87 for NaN. */
TRAVIX_API uint32_t TRAVIX_SetGlobalTickRate(uint32_t DeviceIndex, double* pTickRateHz);
/* Loads the automatic mapping table: *pByteCount bytes (at most 64; an odd count is made even
 * and written back before anything is sent) as 2-byte entries. The device receives the whole
 * 65-byte block: the table zero-filled to 64 bytes, then the number of entries. */
TRAVIX_API uint32_t DIO_Automap_SetTable(uint32_t DeviceIndex, uint8_t* pTable, uint32_t* pByteCount);
/* Empties the automatic mapping table. */
TRAVIX_API uint32_t DIO_Automap_ClearTable(uint32_t DeviceIndex);
/* Sets the automatic mapping's tick divisor to *pDivisor. */
TRAVIX_API uint32_t DIO_Automap_SetTickDivisor(uint32_t DeviceIndex, uint8_t* pDivisor);
/* Adds the entry *pEntry to the automatic mapping table. */
TRAVIX_API uint32_t DIO_Automap_AddEntry(uint32_t DeviceIndex, uint16_t* pEntry);
/* Sets the PWM outputs: the header byte *pHeader and *pByteCount PWM bytes (at most 16; odd made
 * even and written back). The device receives the whole 18-byte block: header, the PWM bytes
 * zero-filled to 16, then the number of 2-byte entries. */
TRAVIX_API uint32_t DIO_PWM_SetAll(uint32_t DeviceIndex, uint8_t* pHeader, uint8_t* pPWMData, uint32_t* pByteCount);
/* Sets the input latch divisor to *pDivisor. */
TRAVIX_API uint32_t DIO_Latch_SetDivisor(uint32_t DeviceIndex, uint8_t* pDivisor);
/* Sends *pByteCount debounce configuration bytes (at most 1024; the count is not changed). */
TRAVIX_API uint32_t DIO_Deb_SetConfig(uint32_t DeviceIndex, uint8_t* pConfig, uint32_t* pByteCount);
/* Reads the latch record and drops it, re-arming the latches. */
TRAVIX_API uint32_t DIO_Latch_Reset(uint32_t DeviceIndex);
/* Reads the latch record, three arrays of one byte per port: min(*pByteCount, ports) bytes of
 * each go to pLatchA (the record's second array), pLatchB (its third) and pLatchC (its first);
 * *pByteCount is then set to the number of ports. 13 when the record came back short. */
TRAVIX_API uint32_t DIO_Latch_Read(uint32_t DeviceIndex, uint8_t* pLatchA, uint8_t* pLatchB, uint8_t* pLatchC,
                                   uint32_t* pByteCount);
/* Reads the debounced lines, one byte per port; the bytes received are copied on success. */
TRAVIX_API uint32_t DIO_Deb_ReadAll(uint32_t DeviceIndex, uint8_t* pData);

/* SPI port (no firmware check): writes Value to register Register of SPI address Address, or
 * reads it (*pValue written only on success). 1349 without the SPI port; 87 for a null pValue. */
TRAVIX_API uint32_t DIO_SPI_Write(uint32_t DeviceIndex, uint8_t Address, uint8_t Register, uint8_t Value);
TRAVIX_API uint32_t DIO_SPI_Read(uint32_t DeviceIndex, uint8_t Address, uint8_t Register, uint8_t* pValue);
/* ---- end dio ---- */

/* ---- Counters (counter) ---- */
/* ---- end counter ---- */

/* ---- Analog input: configuration, scans, calibration (adc) ---- */
/* ---- end adc ---- */

/* ---- Analog input: bulk acquisition and fast scans (adcbulk) ---- */
/* ---- end adcbulk ---- */

/* ---- Analog input: streaming and ring (adcstream) ---- */
/* ---- end adcstream ---- */

/* ---- Analog output (dac) ---- */
/* ---- end dac ---- */

/* ---- FIFO, reset, power-on defaults, ZRT, firmware loading (auxiliary) ---- */
/* ---- end auxiliary ---- */

#ifdef __cplusplus
}
#endif

#endif /* TRAVIX_TRAVIX_H */
