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

#ifdef __cplusplus
}
#endif

#endif /* TRAVIX_TRAVIX_H */
