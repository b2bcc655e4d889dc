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

/* Bulk acquisition: a worker thread of the library reads BufSize bytes of samples (little-endian
 * 16-bit counts, as the ADC configuration block's channel limits and oversample count produce
 * them) from the device into pBuf in the background. The device converts as its trigger byte
 * says; the acquisition starts no clock. pBuf must stay valid, and must not be read as final,
 * until ADC_BulkPoll reports 0 bytes left or an error. One bulk acquisition per device at a
 * time; start it and poll it from any thread, but do not start two at once for one device.
 *
 * Tells the device to take BufSize / 2 samples (request 0xBC) and starts the worker. 0 once
 * it runs; 1349 without the block-driven ADC; 87 for an odd BufSize or a null pBuf; 4 while a
 * bulk acquisition with bytes left, or a continuous acquisition, runs on the device; the
 * request's error otherwise (no worker is made). A BufSize of 0 sends the request and reads
 * nothing. */
TRAVIX_API uint32_t ADC_BulkAcquire(uint32_t DeviceIndex, uint32_t BufSize, void* pBuf);
/* *pBytesLeft: the bytes still to come (the full count until the first block arrives, 0 once
 * all have come). Once the worker has ended with an error (995 after ADC_BulkAbort, or the
 * failed read's code) that code is returned and *pBytesLeft is not written. 2 when the device
 * never had a bulk acquisition; 87 for a null pBytesLeft; 1349 without the block-driven ADC. */
TRAVIX_API uint32_t ADC_BulkPoll(uint32_t DeviceIndex, uint32_t* pBytesLeft);
/* Asks a running acquisition to stop before its next block read (a read under way is not
 * interrupted); the worker then ends with 995. 0 when the stop was asked; for an acquisition
 * that has ended, its result (0 when it completed). 2 when the device never had one.
 * Exported under this name only. */
TRAVIX_API uint32_t ADC_BulkAbort(uint32_t DeviceIndex);
/* Kept for older callers; these devices need none of them. Always 50. */
TRAVIX_API uint32_t ADC_Start(uint32_t DeviceIndex);
TRAVIX_API uint32_t ADC_Stop(uint32_t DeviceIndex);
TRAVIX_API uint32_t ADC_BulkMode(uint32_t DeviceIndex, uint32_t BulkMode);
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
