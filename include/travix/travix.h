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
/* Immediate writes, board range and calibration. A DAC output stream (below) owns the DAC of
 * its device: while one is open or closing, DACDirect, DACMultiDirect and DACOutputProcess
 * answer 4. On products that drive their DAC through the digital stream (one channel), the
 * immediate writes play a two-sample waveform through that stream instead. */

/* Sets one DAC channel (0 to the device's DAC count - 1) to Value.
 * 0; 1349 without immediate DACs; 4 while a DAC stream owns the DAC; 487 for the channel;
 * transfer codes. */
TRAVIX_API uint32_t DACDirect(uint32_t DeviceIndex, uint16_t Channel, uint16_t Value);
/* Sets several channels in one request. pDACData: DACDataCount entries of two 16-bit words,
 * channel then value; a channel named twice keeps the later value. Count 0 sends nothing and
 * answers 0 (after the 1349 and 4 checks). On digital-stream products only the last entry's
 * value is output. 487 when a channel is out of range; 998 for a null pData with a count. */
TRAVIX_API uint32_t DACMultiDirect(uint32_t DeviceIndex, uint16_t* pDACData, uint32_t DACDataCount);
/* Selects the output range of the whole board (the code's low 16 bits; its meaning is the
 * device's). 1349 without a board range. Digital-stream products ignore the code: they read
 * their own 2-byte range setting (13 when it comes back short), set the DAC to 0x8000 or 0 as it
 * says, and apply it. */
TRAVIX_API uint32_t DACSetBoardRange(uint32_t DeviceIndex, uint32_t RangeCode);
/* Loads a channel's calibration table into the device's flash from a text file of 65536
 * integer lines (decimal with an optional sign, or hexadecimal after $, x, X, 0x or 0X; CR, LF
 * or CR LF line ends; empty lines skipped; the low 16 bits of each value are stored; at most the
 * first 128 MiB are read). The names ":1TO1:" and ":NONE:" (exact case) erase the table instead.
 * 0; 1349 without channel calibration or flash; 487 for the channel; 87 for a null name; 38 when
 * the file holds fewer than 65536 values (flash untouched); 13 for a line that is not an integer
 * (flash untouched); 14 without memory for the file; the file's system error (31 without one);
 * flash and transfer codes (a failure after the erase leaves the table erased). */
TRAVIX_API uint32_t DACSetChannelCal(uint32_t DeviceIndex, uint32_t Channel, const char* pCalFile);

/* DAC output streams. Open a stream at a sample rate, hand it frames of points (a point is one
 * sample for each of DACOutputSetCount channels, 5 after the device is found), and close it.
 * A worker thread of the library writes the queued data to the device in blocks of 8192 bytes
 * and starts the output clock by itself once 163840 bytes have reached the device; a shorter
 * stream starts with DACOutputStart. Feed one device's stream from one thread at a time.
 * On digital-stream products the DAC stream is the digital stream opened for writing: no
 * worker, frames are written as they come, DACOutputStart and DACOutputSetInterlock answer 1349.
 * Common codes: 1349 when the device has no DAC stream; 2 when no stream is open. */

/* Opens the stream at *pClockHz samples per second; the rate the device achieves
 * (12 MHz / divisor) is written back. 4 when a stream is open or closing (or, on digital-stream
 * products, a digital stream is open); 87 for a rate that is not positive or that needs a
 * divisor outside 1..65535 (about 183.1 Hz to 24 MHz); nothing is sent then. */
TRAVIX_API uint32_t DACOutputOpen(uint32_t DeviceIndex, double* pClockHz);
/* The same function as DACOutputOpen under a second name. */
TRAVIX_API uint32_t DACOutputOpenNoClear(uint32_t DeviceIndex, double* pClockHz);
/* Channels per point: 1 to 8 (1 on digital-stream products). 87 for 0; 14 above the limit.
 * Kept when the stream closes. */
TRAVIX_API uint32_t DACOutputSetCount(uint32_t DeviceIndex, uint32_t NewCount);
/* Queues FramePoints points (FramePoints x channels samples). Each sample keeps its low 12 bits;
 * bit 13 marks the last sample of a point, bit 14 the last of the frame. 87 for 0 points; 14
 * above 6400 points; 21 when more than 32 blocks wait (nothing queued: try again later); 998 for
 * a null FrameData. */
TRAVIX_API uint32_t DACOutputFrame(uint32_t DeviceIndex, uint32_t FramePoints, uint16_t* FrameData);
/* DACOutputFrame with the samples sent unchanged. */
TRAVIX_API uint32_t DACOutputFrameRaw(uint32_t DeviceIndex, uint32_t FramePoints, uint16_t* FrameData);
/* Starts the output clock. 183 when it runs already in this stream. */
TRAVIX_API uint32_t DACOutputStart(uint32_t DeviceIndex);
/* Turns the output interlock on (nonzero) or off. */
TRAVIX_API uint32_t DACOutputSetInterlock(uint32_t DeviceIndex, uint32_t bInterlock);
/* Sets the sample clock, stream open or not; the achieved rate is written back. 87 as for
 * DACOutputOpen. */
TRAVIX_API uint32_t DACOutputSetClock(uint32_t DeviceIndex, double* pClockHz);
/* Marks the stream's end (bit 15 of the last sample, or the end word 0xE000 alone when nothing
 * is left to mark), waits until the worker has written everything and ended, and closes.
 * bWait is not used. */
TRAVIX_API uint32_t DACOutputClose(uint32_t DeviceIndex, uint32_t bWait);
/* DACOutputClose without the end mark: what is pending is sent unchanged. */
TRAVIX_API uint32_t DACOutputCloseNoEnd(uint32_t DeviceIndex, uint32_t bWait);
/* Writes a whole waveform of NumSamples samples (sent unchanged) at *pClockHz and starts it;
 * no stream, no worker. 4 while a stream is open or closing; 14 for 131072 samples or more;
 * 87 for the rate as DACOutputOpen; 998 for null samples with a count. */
TRAVIX_API uint32_t DACOutputProcess(uint32_t DeviceIndex, double* pClockHz, uint32_t NumSamples,
                                     uint16_t* pSamples);
/* Not supported: always 50, whatever the index. */
TRAVIX_API uint32_t DACOutputAbort(uint32_t DeviceIndex);
/* Not supported: always 50, whatever the index. */
TRAVIX_API uint32_t DACOutputStatus(uint32_t DeviceIndex);
/* ---- end dac ---- */

/* ---- FIFO, reset, power-on defaults, ZRT, firmware loading (auxiliary) ---- */
/* ---- end auxiliary ---- */

#ifdef __cplusplus
}
#endif

#endif /* TRAVIX_TRAVIX_H */
