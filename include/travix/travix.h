/** \file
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
 *   1784 ERROR_INVALID_USER_BUFFER  a buffer size or count an acquisition cannot use
 * Other codes a driver or the system reports are passed on unchanged (for example 121
 * ERROR_SEM_TIMEOUT for a transfer that timed out).
 *
 * Device indexes. 0 to 31 name a slot of the device table; TRAVIX_DEVICE_INDEX_FIRST names the
 * lowest slot holding a device, TRAVIX_DEVICE_INDEX_ONLY the one slot holding a device (52 when
 * there are several). Devices are found when the library loads, by its first call of any
 * function: loading itself (dlopen, LoadLibrary, a program's start) does nothing that could
 * wait on a device, so it never holds the system loader's lock on one. A device that is unplugged
 * while in use leaves its slot in the removed state (1617) until the slot is closed; plugged in
 * again, it is found in the lowest free slot. One exception, on the CyUSB driver path only: a
 * control read (GenericVendorRead and every function that reads a reply from the device over
 * endpoint 0) that fails returns the driver's own code, 1167 (ERROR_DEVICE_NOT_CONNECTED) for
 * an unplugged device, and leaves the slot as it was; the next write or bulk transfer to that
 * device returns 1617 and puts the slot in the removed state. "1617 when the device is gone"
 * below is to be read with this exception. ADC_BulkContinuousEnd is not one of those functions:
 * its request for the bytes the device still held is part of ending the acquisition, and a
 * device found gone there gives 1617 and the removed state, as its own paragraph says.
 *
 * Real devices on Linux (libusb). Which USB vendor IDs are this library's devices is a setting
 * with no default: the environment variable TRAVIX_USB_VENDORS (comma-separated hexadecimal
 * IDs), else $XDG_CONFIG_HOME/travix/usb.conf (or ~/.config/travix/usb.conf), else
 * /etc/travix/usb.conf (one ID a line, '#' comments), else the build's
 * TRAVIX_DEFAULT_USB_VENDORS. It is read at each enumeration; unset, no hardware device is
 * listed. libusb's failures are given as the Windows drivers' codes (1167 for a device that is
 * gone, which leaves the slot removed: 1617; 121 time-out; 31 stall or I/O error; 5 access
 * denied; 170 busy). `travix doctor` explains what is missing.
 *
 * Names. Every function is exported under its name, under the name with a leading underscore
 * (the same entry) and under the name with the prefix VB, a separate entry that uses the
 * stdcall convention in 32-bit Windows builds (for Visual Basic and similar callers); the plain
 * and underscore names use cdecl there. On 64-bit builds all three use the platform convention.
 *
 * Threads. Every function may be called from any thread; there is no global lock. Requests of
 * several threads to one device run concurrently. Settings held in a device are changed by
 * read, change and write: change one device's settings from one thread at a time.
 * A slot refilled while calls run (TRAVIX_ReloadDeviceLinks, or a device unplugged and found
 * again) reads the capabilities anew on its next call and changes only the values that differ,
 * so calls of other threads on a device of the same product go on undisturbed; the refill ends
 * what the slot's previous device had running in the analog input (bulk, continuous and ring
 * acquisitions: their threads are joined, without a final call, and an ADC_ReadData waiting on
 * the ring returns) and clears the digital output image. Such a thread never sends a request to
 * the device that took the slot: once its own device's handles are released, its requests end
 * with 1617.
 *
 * Unloading (the Windows DLL). End streams and acquisitions and close devices before
 * FreeLibrary. A worker thread still running holds the DLL mapped until it has ended; the
 * unload then frees what is left (ended workers, devices left open, simulated devices, every
 * thread's per-thread state), so a program may load and unload the DLL any number of times.
 * Calls still running on other threads during FreeLibrary are the caller's fault.
 * On Linux, dlclose under the same rules unmaps the library unless a thread that called it
 * still lives (the system then keeps it loaded); the thread that runs libusb's events ends
 * first. libusb itself stays loaded, with its context and any device left open in it; close
 * devices first (TRAVIX_CloseDevice) so that a later load can open them again.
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

#define TRAVIX_DEVICE_SLOT_COUNT 32u            /**< slots of the device table, indexes 0 to 31 */
#define TRAVIX_DEVICE_INDEX_FIRST 0xFFFFFFFEu  /**< the lowest slot holding a device */
#define TRAVIX_DEVICE_INDEX_ONLY 0xFFFFFFFDu   /**< the one slot holding a device (52 when there are several) */

/* ---- Device table ---------------------------------------------------------------------------- */
/** \defgroup table Device table
 * @{ */

/** Closes the device in a slot and frees the slot; a removed device's slot is released.
 * 0; 6 when the slot holds neither a device nor a removed device; 1413, 2 or 52 for the index;
 * when releasing a handle raises an error, the thread's last error (31 when that is 0). */
TRAVIX_API uint32_t TRAVIX_CloseDevice(uint32_t DeviceIndex);

/** The calling thread's last-error value (on Windows the system's GetLastError). The index
 * lookups and the firmware loader report their reason through it. */
TRAVIX_API uint32_t TRAVIX_GetLastError(void);

/** A text that explains a result code, the same text the travix tool prints:
 * "ERROR_DEVICE_REMOVED (1617): the device is gone; its slot is in the removed state"; codes
 * the library passes on from a driver or the system read "system error N: ...".
 * *pTextSize: on entry the room in pText in bytes, terminating zero included; on return the
 * text's length without it. The text is copied with a terminating zero, cut to the room when it
 * does not fit. 0; 122 when the room was too small (or 0: call so to learn the length); 87 for a
 * null pTextSize; 998 for a null pText with room. */
TRAVIX_API uint32_t TRAVIX_GetErrorText(uint32_t Code, char* pText, uint32_t* pTextSize);

/** @} */

/* ---- Generic vendor requests ----------------------------------------------------------------- */
/** \defgroup vendor Generic vendor requests
 * @{ */

/** Sends a vendor IN request (request type 0xC0) on endpoint 0 and reads its data stage.
 * *pDataSize: on entry the bytes asked for and the room in pData; on success the bytes received.
 * The setup packet's length is the low 16 bits of *pDataSize, and at most that many bytes
 * (65535) are received, copied or allocated, whatever *pDataSize claims.
 * 0; index codes; 998 for a null buffer with a non-zero size; 1617 when the device is gone
 * (its slot becomes removed) on the WinUSB path; on the CyUSB path the driver's code, 1167
 * for an unplugged device, with the slot kept (see Device indexes); otherwise the driver's
 * code (31 when it gave none). */
TRAVIX_API uint32_t GenericVendorRead(uint32_t DeviceIndex, uint8_t Request, uint16_t Value, uint16_t Index,
                                      uint32_t* pDataSize, void* pData);

/** Sends a vendor OUT request (request type 0x40) with DataSize bytes of pData.
 * Codes as GenericVendorRead. */
TRAVIX_API uint32_t GenericVendorWrite(uint32_t DeviceIndex, uint8_t Request, uint16_t Value, uint16_t Index,
                                       uint32_t DataSize, void* pData);

/** @} */

/* ---- Discovery and identity ------------------------------------------------------------------ */
/** \defgroup discovery Discovery and identity
 * @{ */

/** Finds newly plugged devices, reads the capabilities of every slot and returns a mask whose
 * bit i is set when slot i holds a usable device (0 when none). */
TRAVIX_API uint32_t GetDevices(void);

/** What a device is. Every pointer may be null. *pPID: USB product ID; *pDIOBytes: digital I/O
 * bytes; *pCounters: 8254 counter blocks. *pNameSize: on entry the room in pName in characters;
 * on return the length of the device's name in characters (0 for devices without a name). The
 * name is copied with a terminating zero when the room exceeds its length, else cut to the room
 * without one: call with *pNameSize 0 to learn the length. Characters outside the 8-bit range
 * become '?' on Linux; Windows converts to the system ANSI code page. An empty slot makes the
 * library look for new devices first. 0; index and capability codes; transfer codes. */
TRAVIX_API uint32_t QueryDeviceInfo(uint32_t DeviceIndex, uint32_t* pPID, uint32_t* pNameSize, char* pName,
                                    uint32_t* pDIOBytes, uint32_t* pCounters);

/** Frees every slot whose device was removed, and probes the present devices that answer the
 * name request: one that has gone is marked removed. Always 0. */
TRAVIX_API uint32_t ClearDevices(void);

/** The slot a device index names (special indexes resolved), or 0xFFFFFFFF; the thread's last
 * error (TRAVIX_GetLastError) holds the reason: 0, 1413, 2 or 52. A plain index below 32 is
 * returned as it is, whether or not its slot holds a device. */
TRAVIX_API uint32_t ResolveDeviceIndex(uint32_t DeviceIndex);

/** The lowest slot whose device has this serial number, or 0xFFFFFFFF (last error not set). */
TRAVIX_API uint32_t GetDeviceBySerialNumber(uint64_t SerialNumber);

/** The lowest slot whose user EEPROM byte 0 equals Data, or 0xFFFFFFFF. Last error: 0 for
 * exactly one match, 52 for several (the lowest is returned), 2 for none. */
TRAVIX_API uint32_t GetDeviceByEEPROMByte(uint8_t Data);

/** The lowest slot whose user EEPROM holds these DataSize bytes at StartAddress, or 0xFFFFFFFF.
 * Last error as GetDeviceByEEPROMByte; 24 for DataSize above 256; 998 for a null pData.
 * DataSize 0 answers as ResolveDeviceIndex(TRAVIX_DEVICE_INDEX_FIRST). */
TRAVIX_API uint32_t GetDeviceByEEPROMData(uint32_t StartAddress, uint32_t DataSize, uint8_t* pData);

/** Closes every slot and looks for devices again; slot numbers may change. Always 0. */
TRAVIX_API uint32_t TRAVIX_ReloadDeviceLinks(void);

/** The device's serial number (EEPROM 0x1DF8, little-endian). A device without one answers
 * 0xFFFFFFFFFFFFFFFF and 50. 87 for a null pointer; a failed or short read is reported as a
 * transfer failure (1617 when the device is gone). */
TRAVIX_API uint32_t GetDeviceSerialNumber(uint32_t DeviceIndex, uint64_t* pSerialNumber);

/** The serial number as bytes, lowest first: min(8, *pBufferSize) bytes are copied (the size is
 * not written back). Codes as GetDeviceSerialNumber; nothing is copied unless 0. */
TRAVIX_API uint32_t GetDeviceUniqueStr(uint32_t DeviceIndex, uint32_t* pBufferSize, uint8_t* pBuffer);

/** Not supported: always 50. */
TRAVIX_API uint32_t SelectDeviceViaUI(void* Reserved1, void* Reserved2, void* Reserved3, void* Reserved4,
                                      void* Reserved5, void* Reserved6, void* Reserved7);

/** @} */

/* ---- Capabilities ------------------------------------------------------------------------------ */
/** \defgroup caps Capabilities
 * What a device can do, as the library's product table and the device's own descriptor say, and
 * what the library holds for it: the structures below are how applications (and the travix tool,
 * the test panel and the Python package) learn it without knowing the product IDs.
 *
 * Growing structures. A structure that starts with StructSize is filled up to the size the
 * caller sets there: set it to sizeof the structure as your header declares it. A library
 * built from an older header fills only the fields it knows (the rest keep what the caller put
 * there: zero the structure first), a newer one only what fits in the caller's size, so
 * programs built against either header work with either library. Fields are only ever added at
 * the end. @{ */

/** Feature bits of TTravixCapabilities.Features. */
#define TRAVIX_FEATURE_ADC_BULK 0x0001u        /**< block-driven analog input: ADC configuration block,
                                                   bulk, continuous and ring acquisitions */
#define TRAVIX_FEATURE_DIO_STREAM 0x0002u      /**< the digital stream (DIO_Stream...) */
#define TRAVIX_FEATURE_DIO_SPI 0x0004u         /**< the SPI requests (DIO_SPI_...) */
#define TRAVIX_FEATURE_DAC_STREAM 0x0008u      /**< the analog output stream (DACOutput...) */
#define TRAVIX_FEATURE_DAC_DIO_STREAM 0x0010u  /**< analog output through the digital stream */
#define TRAVIX_FEATURE_DAC_BOARD_RANGE 0x0020u /**< DACSetBoardRange */
#define TRAVIX_FEATURE_DAC_CHANNEL_CAL 0x0040u /**< DACSetChannelCal */
#define TRAVIX_FEATURE_GATE_SELECT 0x0080u     /**< CTR_8254SelectGate */
#define TRAVIX_FEATURE_DIO_DEBOUNCE 0x0100u    /**< the debounced inputs */
#define TRAVIX_FEATURE_CUSTOM_CLOCKS 0x0200u   /**< TRAVIX_SetGlobalTickRate and the custom clocks */
#define TRAVIX_FEATURE_CLEAR_FIFO 0x0400u      /**< TRAVIX_ClearFIFO */
#define TRAVIX_FEATURE_NAME 0x0800u            /**< the device answers the name request (QueryDeviceInfo) */

/** Driver paths of TTravixCapabilities.DriverPath. */
#define TRAVIX_DRIVER_PATH_CYUSB 0u  /**< the CyUSB driver: one handle a thread (libusb on Linux) */
#define TRAVIX_DRIVER_PATH_WINUSB 1u /**< WinUSB: one shared interface handle (libusb on Linux) */

/** What a device can do. Counts are 0 for what the product lacks. */
typedef struct TTravixCapabilities {
  uint32_t StructSize;      /**< set by the caller: sizeof(TTravixCapabilities); see Growing structures */
  uint32_t Slot;            /**< the slot the device index named */
  uint32_t ProductId;       /**< USB product ID */
  uint32_t DriverPath;      /**< TRAVIX_DRIVER_PATH_CYUSB or TRAVIX_DRIVER_PATH_WINUSB */
  uint32_t Simulated;       /**< 1 for a simulated device (travix_sim.h), 0 for hardware */
  uint32_t Features;        /**< TRAVIX_FEATURE_ bits */
  double CounterClockHz;    /**< the 8254 counters' input clock in Hz (0 without counters) */
  uint32_t DIOBytes;        /**< digital I/O ports (bytes) */
  uint32_t DIODirectionBits; /**< direction control bits (bytes of a direction mask: (bits + 7) / 8) */
  uint32_t DIOTristateBits; /**< tristate control bits (bytes of a tristate mask: (bits + 7) / 8) */
  uint32_t CounterBlocks;   /**< 8254 counter blocks, three counters each */
  uint32_t ADCChannels;     /**< channels of the ADC configuration block's range bytes (block ADCs) */
  uint32_t ADCMuxChannels;  /**< analog input channels the block ADC scans, multiplexer included */
  uint32_t ADCConfigBytes;  /**< bytes of the ADC configuration block (ADC_GetConfig) */
  uint32_t ImmediateADCs;   /**< analog inputs read one at a time (ADC_GetImmediate) */
  uint32_t ImmediateDACs;   /**< analog outputs written directly (DACDirect, DACMultiDirect) */
  uint32_t DACStreamChannels; /**< channels of each point of the analog output stream, as
                                   DACOutputSetCount last set it (0 without a stream) */
  uint32_t FlashSectors;    /**< 64 KiB flash sectors (0 without flash) */
  uint32_t WatchdogBytes;   /**< bytes of the watchdog's registers (0 without one) */
} TTravixCapabilities;

/** What the device in a slot can do, into *pCaps (pCaps->StructSize set by the caller; see
 * Growing structures). The index resolves and the capabilities are read as for every request
 * (no new devices are looked for), before the pointer is checked: 0; 1413, 2 or 52 for the
 * index (2 for an empty slot); 1617
 * for a removed device; 30 or a transfer code when its descriptor cannot be read; 87 for a null
 * pCaps or a StructSize below 8 (nothing is written then). */
TRAVIX_API uint32_t TRAVIX_QueryCapabilities(uint32_t DeviceIndex, TTravixCapabilities* pCaps);

/** The digital output image: the bytes the library last wrote to the device's digital outputs
 * (one a port; zeros after the slot was filled), read under the library's own lock, so a write
 * of another thread is seen whole or not at all. *pSize: on entry the room in pData in bytes; on
 * return the image's size (DIOBytes). 0 (a device without digital I/O has an empty image);
 * index and capability codes as TRAVIX_QueryCapabilities; 87 for a null pSize, or a null pData
 * with room; 122 when the room is smaller than the image (nothing copied; *pSize says the room
 * needed: call with *pSize 0 to learn it). */
TRAVIX_API uint32_t TRAVIX_ReadDIOImage(uint32_t DeviceIndex, uint8_t* pData, uint32_t* pSize);

/** Finds newly plugged devices and puts each in the lowest free slot, as the library does when
 * it loads: no request is sent to any device and no capabilities are read (GetDevices does
 * both). Returns a mask whose bit i is set when slot i holds a present device. */
TRAVIX_API uint32_t TRAVIX_EnumerateDevices(void);

/** The library itself. */
typedef struct TTravixLibraryInfo {
  uint32_t StructSize;              /**< set by the caller: sizeof(TTravixLibraryInfo) */
  uint32_t VersionMajor;            /**< the library's version, major part */
  uint32_t VersionMinor;            /**< minor part */
  uint32_t VersionPatch;            /**< patch part */
  uint32_t CapabilityTableRevision; /**< raised whenever a row of the product table is added or changed */
  uint32_t HardwareProvider;        /**< 1 when the build lists real devices (libusb on Linux, the drivers
                                         on Windows), 0 for simulated devices only */
} TTravixLibraryInfo;

/** The library's version and product table revision, into *pInfo (StructSize set by the caller).
 * 0; 87 for a null pInfo or a StructSize below 8. */
TRAVIX_API uint32_t TRAVIX_GetLibraryInfo(TTravixLibraryInfo* pInfo);

/** @} */

/* ---- EEPROM and flash ------------------------------------------------------------------------ */
/** \defgroup memory EEPROM and flash
 * @{ */

/** The 256-byte user area of the EEPROM, addresses 0 to 255. The address and length checks come
 * before the device index: 25 for a start above 255, 24 for a count past the end.
 * *pDataSize: bytes asked for; on success the bytes received. */
TRAVIX_API uint32_t CustomEEPROMRead(uint32_t DeviceIndex, uint32_t StartAddress, uint32_t* pDataSize,
                                     uint8_t* pData);
/** Writes the user area in pieces of at most 32 bytes; a failing piece stops the write (earlier
 * pieces stay written). Checks as CustomEEPROMRead. */
TRAVIX_API uint32_t CustomEEPROMWrite(uint32_t DeviceIndex, uint32_t StartAddress, uint32_t DataSize,
                                      uint8_t* pData);

/** Reads flash at byte addresses 0 to 0xFFFFF. An odd count is rounded down (the caller's count
 * is changed first); on success *pDataSize holds the bytes received. 1349 without flash; 25 for
 * a start above 0xFFFFF; 24 for a count past 0x100000. */
TRAVIX_API uint32_t TRAVIX_FlashRead(uint32_t DeviceIndex, uint32_t StartAddress, uint32_t* pDataSize,
                                     uint8_t* pData);
/** Writes flash at byte addresses 0 to 0x1FFFFF in pieces of at most 4096 bytes (an odd count is
 * rounded down). Flash bits only go from 1 to 0: erase a sector first. 1349, 25, 24 as above. */
TRAVIX_API uint32_t TRAVIX_FlashWrite(uint32_t DeviceIndex, uint32_t StartAddress, uint32_t DataSize,
                                      uint8_t* pData);
/** Erases one 64 KiB sector (0 to 31) to 0xFF. 1349 without flash; 25 for a sector out of range. */
TRAVIX_API uint32_t TRAVIX_FlashEraseSector(uint32_t DeviceIndex, int32_t Sector);

/** @} */

/* ---- Recording of USB transfers ----------------------------------------------------------------- */
/** \defgroup record Recording of USB transfers
 * Every USB transfer of every device, on both driver paths and for simulated devices too, is
 * written to a pcap file that Wireshark and tshark read (link type 220, usbmon): each control
 * and bulk transfer as a submit and a completion with its setup packet, data and result, and the
 * opens and closes of devices. A thread of the library writes the file; a transfer only queues
 * its records, and when the queue is full the recording loses records (the file marks where and
 * how many), never the transfer. Setting the environment variable TRAVIX_RECORD to a file name
 * starts a recording at the first call of any function. README, "Record and replay", describes
 * the records. Both functions may be called from any thread.
 * @{ */

/** Starts recording into the file Path (created, or emptied). 0; 87 for a null or empty Path;
 * 123 for a Path with a control character; 183 while a recording runs; 3, 5, 112, 206 or 110
 * when the file cannot be created; 8 when the writing thread cannot start. */
TRAVIX_API uint32_t TRAVIX_RecordStart(const char* Path);
/** Stops the recording: the records queued so far are written and the file closed before it
 * returns. 0, also when no recording runs. */
TRAVIX_API uint32_t TRAVIX_RecordStop(void);

/** @} */

/* ---- Raw pipes and debug functions (plain names only) ---------------------------------------- */
/** \defgroup pipes Raw pipes and debug functions (plain names only)
 * @{ */

/** Reads a bulk IN pipe (endpoint address with bit 7 set, e.g. 0x86; low 8 bits used).
 * *pBytesRead (may be null): bytes received. 998 for a null buffer with a non-zero size. */
TRAVIX_API uint32_t KBX_GenericBulkIn(uint32_t DeviceIndex, uint32_t PipeID, void* pData, uint32_t DataSize,
                                      uint32_t* pBytesRead);
/** Writes a bulk OUT pipe (e.g. 0x02). *pBytesWritten (may be null): bytes sent. */
TRAVIX_API uint32_t KBX_GenericBulkOut(uint32_t DeviceIndex, uint32_t PipeID, void* pData, uint32_t DataSize,
                                       uint32_t* pBytesWritten);
/** The device's endpoints, WinUSB path only (50 on the CyUSB path). *pPipeCount: on entry the
 * room in pPipes; on return the number of endpoints. Each element is (pipe type << 8) | endpoint
 * address (type 2 is bulk: 0x286 is bulk IN endpoint 6). Elements not reached keep 0xFFFFFFFF. */
TRAVIX_API uint32_t GetPipes(uint32_t DeviceIndex, uint32_t* pPipeCount, uint32_t* pPipes);
/** The low 32 bits of the handle the calling thread uses for the device. */
TRAVIX_API uint32_t GetDeviceHandle(uint32_t DeviceIndex, uint32_t* pHandle);
/** Checks the index and answers 50: interfaces cannot be switched. */
TRAVIX_API uint32_t DEB_SetInterface(uint32_t DeviceIndex, uint16_t Interface);
/** Not supported: always 50. */
TRAVIX_API uint32_t DEB_BulkIn(uint32_t DeviceIndex, uint32_t PipeID, void* pData, uint32_t DataSize);
/** KBX_GenericBulkOut without the count. */
TRAVIX_API uint32_t DEB_BulkOut(uint32_t DeviceIndex, uint32_t PipeID, void* pData, uint32_t DataSize);

/** @} */

/* ---- Digital I/O (dio) ---- */
/** \defgroup dio Digital I/O
 * Ports are bytes of lines: line n is bit (n mod 8) of port (n div 8), port 0 first. Direction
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
 * failure; index codes and transfer codes as GenericVendorRead. @{ */

/** Sets directions, outputs and one tristate flag for every line (0: off; the flag is sent
 * widened as a signed byte, so 0xFF gives 0xFFFF). pOutMask: the direction mask; pData: one byte
 * per port, also taken into the output image. */
TRAVIX_API uint32_t DIO_Configure(uint32_t DeviceIndex, int8_t bTristate, uint8_t* pOutMask, uint8_t* pData);
/** As DIO_Configure with a tristate mask of one bit per tristate control. 1349 also when the
 * device has no tristate control. */
TRAVIX_API uint32_t DIO_ConfigureEx(uint32_t DeviceIndex, uint8_t* pOutMask, uint8_t* pData, uint8_t* pTristateMask);
/** Reads the direction and tristate masks from the device. 1349 when the device has no tristate
 * control. The masks are written only on success. */
TRAVIX_API uint32_t DIO_ConfigurationQuery(uint32_t DeviceIndex, uint8_t* pOutMask, uint8_t* pTristateMask);
/** Changes only selected bits of the direction, output and tristate masks. Each group is a value
 * array and a mask array (set bits select); any pointer may be null:
 *   value and mask given: used as given;   value only: every bit of the value applies;
 *   mask only: values 0 (outputs: 1) under that mask;
 *   neither: directions and outputs stay as they are, every tristate bit is cleared.
 * The output image takes the output values under the output mask only, so it stays equal to
 * what the device drives. 1349 without digital I/O or tristate control. */
TRAVIX_API uint32_t DIO_ConfigureMasked(uint32_t DeviceIndex, uint8_t* pOuts, uint8_t* pOutsMask, uint8_t* pData,
                                        uint8_t* pDataMask, uint8_t* pTristates, uint8_t* pTristatesMask);

/** Writes every port from pData (one byte per port), through the output image. */
TRAVIX_API uint32_t DIO_WriteAll(uint32_t DeviceIndex, uint8_t* pData);
/** Writes one port; the others are sent with their image values. 487 for a port out of range. */
TRAVIX_API uint32_t DIO_Write8(uint32_t DeviceIndex, uint32_t ByteIndex, uint8_t Data);
/** Sets (bData non-zero) or clears one line; the rest are sent with their image values.
 * 487 for a line out of range. */
TRAVIX_API uint32_t DIO_Write1(uint32_t DeviceIndex, uint32_t BitIndex, uint8_t bData);
/** Reads every port's lines into pData (one byte per port). The image is not used. */
TRAVIX_API uint32_t DIO_ReadAll(uint32_t DeviceIndex, uint8_t* pData);
/** Reads one port's lines; *pData is written only on success. 487 for a port out of range. */
TRAVIX_API uint32_t DIO_Read8(uint32_t DeviceIndex, uint32_t ByteIndex, uint8_t* pData);
/** Reads one line: *pData becomes 1 or 0, only on success. 487 for a line out of range. */
TRAVIX_API uint32_t DIO_Read1(uint32_t DeviceIndex, uint32_t BitIndex, uint8_t* pData);
/** Writes one 16-bit word at a 32-bit address of the device's word space (request 0x50, address
 * low half in the value field, high half in the index field). No capability is checked. */
TRAVIX_API uint32_t TRAVIX_OfflineWrite1(uint32_t DeviceIndex, uint32_t Address, uint16_t Value);
/** Reads one word as TRAVIX_OfflineWrite1 addresses it; *pValue is written only on success. */
TRAVIX_API uint32_t TRAVIX_OfflineRead1(uint32_t DeviceIndex, uint32_t Address, uint16_t* pValue);

/** @} */
/** \addtogroup dio
 * \details Digital streams move 16-bit samples over a bulk pipe (input from 0x86, output to 0x02), clocked
 * by two oscillators, a read clock and a write clock. Each oscillator runs at
 * 2078 x 2^OCT / (2 - CODE / 1024) Hz for an octave OCT of 0 to 15 and a code of 0 to 1023,
 * from 1039 Hz to 40 MHz (higher requests are held at 40 MHz). One thread at a time drives a
 * device's stream. 1349 for every call when the device has no digital stream. @{ */

/** Opens the stream for reading (bIsRead non-zero) or writing. 4 when a stream is open already.
 * Devices whose DAC runs off the digital stream are opened without a request. */
TRAVIX_API uint32_t DIO_StreamOpen(uint32_t DeviceIndex, uint32_t bIsRead);
/** Sets both oscillators, open stream or not. A frequency of exactly 0 stops that clock; any
 * other is set to the nearest frequency the oscillator makes (below 1039 Hz: 1039 Hz) and that
 * frequency is written back. 87 for a null pointer or a negative or NaN frequency (nothing is
 * sent or written back). */
TRAVIX_API uint32_t DIO_StreamSetClocks(uint32_t DeviceIndex, double* pReadClockHz, double* pWriteClockHz);
/** Moves FramePoints samples between the caller's buffer and the open stream, straight from or
 * into pFrameData, in pieces of the streaming block size (TRAVIX_SetStreamingBlockSize; 31744
 * samples by default). *pBytesTransferred: the bytes moved, also after a failure (it is set to 0
 * first). 2 when no stream is open; 87 for 0 samples or a null pointer; 38 when a full-size
 * piece moved fewer bytes than asked or failed (a short last piece is not an error: compare the
 * count). The stream stays open after a failure. */
TRAVIX_API uint32_t DIO_StreamFrame(uint32_t DeviceIndex, uint32_t FramePoints, uint16_t* pFrameData,
                                    uint32_t* pBytesTransferred);
/** Closes the stream; the device is not told. 2 when no stream is open. */
TRAVIX_API uint32_t DIO_StreamClose(uint32_t DeviceIndex);

/** @} */
/** \addtogroup dio
 * \details Extended digital features. Every call below except the SPI calls first checks once per
 * device that its firmware has the extended commands: 50 when it has not, before any check of
 * the arguments. Further codes: 998 for a null pointer the call reads or writes; 24 for a count
 * above its limit. The bytes' meaning is the firmware's. @{ */

/** Sets the global tick from *pTickRateHz (not changed): divisor round(12 MHz / rate), held to
 * 0..65535 (a rate of 0 gives 65535); the device receives 65535 minus the divisor. 87 for NaN. */
TRAVIX_API uint32_t TRAVIX_SetGlobalTickRate(uint32_t DeviceIndex, double* pTickRateHz);
/** Loads the automatic mapping table: *pByteCount bytes (at most 64; an odd count is made even
 * and written back before anything is sent) as 2-byte entries. The device receives the whole
 * 65-byte block: the table zero-filled to 64 bytes, then the number of entries. */
TRAVIX_API uint32_t DIO_Automap_SetTable(uint32_t DeviceIndex, uint8_t* pTable, uint32_t* pByteCount);
/** Empties the automatic mapping table. */
TRAVIX_API uint32_t DIO_Automap_ClearTable(uint32_t DeviceIndex);
/** Sets the automatic mapping's tick divisor to *pDivisor. */
TRAVIX_API uint32_t DIO_Automap_SetTickDivisor(uint32_t DeviceIndex, uint8_t* pDivisor);
/** Adds the entry *pEntry to the automatic mapping table. */
TRAVIX_API uint32_t DIO_Automap_AddEntry(uint32_t DeviceIndex, uint16_t* pEntry);
/** Sets the PWM outputs: the header byte *pHeader and *pByteCount PWM bytes (at most 16; odd made
 * even and written back). The device receives the whole 18-byte block: header, the PWM bytes
 * zero-filled to 16, then the number of 2-byte entries. */
TRAVIX_API uint32_t DIO_PWM_SetAll(uint32_t DeviceIndex, uint8_t* pHeader, uint8_t* pPWMData, uint32_t* pByteCount);
/** Sets the input latch divisor to *pDivisor. */
TRAVIX_API uint32_t DIO_Latch_SetDivisor(uint32_t DeviceIndex, uint8_t* pDivisor);
/** Sends *pByteCount debounce configuration bytes (at most 1024; the count is not changed). */
TRAVIX_API uint32_t DIO_Deb_SetConfig(uint32_t DeviceIndex, uint8_t* pConfig, uint32_t* pByteCount);
/** Reads the latch record and drops it, re-arming the latches. */
TRAVIX_API uint32_t DIO_Latch_Reset(uint32_t DeviceIndex);
/** Reads the latch record, three arrays of one byte per port: min(*pByteCount, ports) bytes of
 * each go to pLatchA (the record's second array), pLatchB (its third) and pLatchC (its first);
 * *pByteCount is then set to the number of ports. 13 when the record came back short. */
TRAVIX_API uint32_t DIO_Latch_Read(uint32_t DeviceIndex, uint8_t* pLatchA, uint8_t* pLatchB, uint8_t* pLatchC,
                                   uint32_t* pByteCount);
/** Reads the debounced lines, one byte per port; the bytes received are copied on success. */
TRAVIX_API uint32_t DIO_Deb_ReadAll(uint32_t DeviceIndex, uint8_t* pData);

/** SPI port (no firmware check): writes Value to register Register of SPI address Address, or
 * reads it (*pValue written only on success). 1349 without the SPI port; 87 for a null pValue. */
TRAVIX_API uint32_t DIO_SPI_Write(uint32_t DeviceIndex, uint8_t Address, uint8_t Register, uint8_t Value);
/** \copydoc DIO_SPI_Write */
TRAVIX_API uint32_t DIO_SPI_Read(uint32_t DeviceIndex, uint8_t Address, uint8_t Register, uint8_t* pValue);
/** @} */
/* ---- end dio ---- */

/* ---- Counters (counter) ---- */
/** \defgroup counter Counters
 * 8254 counter/timers. A device has Counters blocks (QueryDeviceInfo's *pCounters) of three
 * counters 0, 1 and 2, each with a mode 0 to 5 and a 16-bit count (0 stands for 65536).
 *
 * Counter address. A block other than 0 takes a counter 0 to 2; block 0 takes a flat counter
 * number over all blocks, block * 3 + counter (block 0, counter 4 is block 1, counter 1). That
 * flat number is also the order of the readings of CTR_8254ReadAll and the numbering of gates.
 *
 * Codes of every counter function: index codes; 1349 for a device without counters; 487
 * (ERROR_INVALID_ADDRESS) for a counter, mode (above 5) or gate out of range; 998 for a null
 * output pointer; 13 for a reply shorter than asked (outputs then unchanged unless a function
 * says otherwise); 1617 when the device is gone; otherwise the driver's code. Nothing is sent
 * when a check fails. These functions keep no state (except the pulse-width monitor) and may be
 * called from any thread. @{ */

/** Sets a counter's mode: request 0x21 with the control word (counter << 6 | mode << 1 | 0x30). */
TRAVIX_API uint32_t CTR_8254Mode(uint32_t DeviceIndex, uint32_t BlockIndex, uint32_t CounterIndex, uint32_t Mode);
/** Loads a counter's count (request 0x22), keeping its mode. */
TRAVIX_API uint32_t CTR_8254Load(uint32_t DeviceIndex, uint32_t BlockIndex, uint32_t CounterIndex, uint16_t LoadValue);
/** Sets the mode and loads the count in one request (0x23). */
TRAVIX_API uint32_t CTR_8254ModeLoad(uint32_t DeviceIndex, uint32_t BlockIndex, uint32_t CounterIndex, uint32_t Mode,
                                     uint16_t LoadValue);
/** CTR_8254ModeLoad that also reads 2 bytes back in the same request into *pReadValue. */
TRAVIX_API uint32_t CTR_8254ReadModeLoad(uint32_t DeviceIndex, uint32_t BlockIndex, uint32_t CounterIndex,
                                         uint32_t Mode, uint16_t LoadValue, uint16_t* pReadValue);
/** A counter's current count (request 0x20). */
TRAVIX_API uint32_t CTR_8254Read(uint32_t DeviceIndex, uint32_t BlockIndex, uint32_t CounterIndex,
                                 uint16_t* pReadValue);
/** A counter's count and its 8254 status byte (bit 7 output, bit 6 null count, bits 5-4
 * read/write mode, bits 3-1 mode). Both outputs are written even when the read fails (then 0). */
TRAVIX_API uint32_t CTR_8254ReadStatus(uint32_t DeviceIndex, uint32_t BlockIndex, uint32_t CounterIndex,
                                       uint16_t* pReadValue, uint8_t* pStatus);
/** Every counter's count, Counters * 3 values in flat order (request 0x25). */
TRAVIX_API uint32_t CTR_8254ReadAll(uint32_t DeviceIndex, uint16_t* pData);
/** Every counter's count latched at one instant, Counters * 6 bytes low byte first, then one
 * more byte from the device (request 0x26): pData needs Counters * 6 + 1 bytes. */
TRAVIX_API uint32_t CTR_8254ReadLatched(uint32_t DeviceIndex, uint8_t* pData);
/** Routes a gate source (request 0x24): gates are numbered as flat counters. 1349 also when the
 * device cannot select gates. */
TRAVIX_API uint32_t CTR_8254SelectGate(uint32_t DeviceIndex, uint32_t GateIndex);

/** Starts a square wave on counter 2 of a block, counter 1 dividing the root clock first: counter 1
 * gets mode 2 and count A, counter 2 mode 3 and count B, so the output is RootClock / (A * B).
 * *pHz: the frequency asked for; the frequency produced is written back before anything is sent.
 * At a quarter of the root clock or more, A = B = 2. Below RootClock / 65535^2 (about 0.0023 Hz
 * at 10 MHz) both counts are 65535 and that slowest frequency is written back. At 0 Hz or less
 * both modes are set without counts (the output stands still) and *pHz is left alone.
 * 487 for a block not below Counters; 87 for a null pHz; 13 for a frequency the search cannot
 * take (NaN, or so small the divisors leave 32 bits), with nothing written or sent. Only the
 * second request's result is returned. */
TRAVIX_API uint32_t CTR_StartOutputFreq(uint32_t DeviceIndex, uint32_t BlockIndex, double* pHz);

/** Gate waiting, on devices that can select gates (others: 1349). The device reports events of
 * GateA on selector 0 and of GateB on selector 1 between CTR_SetWaitGates and CTR_EndWaitGates.
 * Gate numbers are flat counter numbers (487 when not below Counters * 3). */
TRAVIX_API uint32_t CTR_SetWaitGates(uint32_t DeviceIndex, uint8_t GateA, uint8_t GateB);
/** \copydoc CTR_SetWaitGates */
TRAVIX_API uint32_t CTR_EndWaitGates(uint32_t DeviceIndex);
/** Waits for the next event of a selector (0: bulk pipe 0x82, 1: pipe 0x86; else 487) and puts
 * its 16-bit value in *pContent. It blocks without a time-out of its own: until the event, a
 * transfer failure, the device's removal (1617), or TRAVIX_CloseDevice on its slot from another
 * thread (995). 13 when fewer than 2 bytes arrive. */
TRAVIX_API uint32_t CTR_WaitForGate(uint32_t DeviceIndex, uint8_t GateIndex, uint16_t* pContent);

/** Pulse-width measurement. Start runs a monitor thread that reads all counters without pause;
 * whenever a counter reads the same twice in a row, that reading becomes its record. Starting
 * again replaces the monitor and discards its records. Stop ends the monitor, waiting for its
 * current pass (2 when none runs). The monitor runs until stopped, even past the device's
 * removal; start, stop and fetch one device from one thread at a time. */
TRAVIX_API uint32_t CTR_StartMeasuringPulseWidth(uint32_t DeviceIndex);
/** \copydoc CTR_StartMeasuringPulseWidth */
TRAVIX_API uint32_t CTR_StopMeasuringPulseWidth(uint32_t DeviceIndex);
/** Fetches one counter's record into *pReadValue and clears it. 0; 1104 when the record is 0 (no
 * still reading since the last fetch; *pReadValue is 0); 2 when no monitor runs. A counter that
 * stays still is recorded again on the monitor's next pass. */
TRAVIX_API uint32_t CTR_GetPulseWidthMeasurement(uint32_t DeviceIndex, uint32_t BlockIndex, uint32_t CounterIndex,
                                                 uint16_t* pReadValue);
/** @} */
/* ---- end counter ---- */

/* ---- Analog input: configuration, scans, calibration (adc) ---- */
/** \defgroup adc Analog input: configuration, scans, calibration
 * The ADC configuration block lives in the device (20 or 21 bytes by product): bytes 0-15 range
 * bytes (bits 0-2 the range code: bit 0 bipolar, bit 1 halves the 10 V span, bit 2 divides it
 * by five; bit 3 the mode bit), 16 calibration mode (0 inputs; 1 ground, 3 reference, 5 and 7
 * the same for a bipolar channel 0), 17 trigger (bits 0-1 clear: scans start on request), 18
 * first channel (bits 0-3) and last channel (bits 4-7), 19 oversample (each channel converted
 * this many times plus one), 20 (21-byte blocks) bits 4-7 of first and last channel. A channel
 * takes its range from range byte (channel >> shift), the shift being 0, 2 or 3 by product.
 * The setters read the block, change their bytes and write it whole; nothing is sent when a
 * check fails. Change one device's ADC settings from one thread at a time. Codes common to all:
 * index codes, transfer codes (1617 when the device is gone), 1349 for a device without the
 * block-driven ADC. @{ */

/** Reads the block into pConfigBuf. *pConfigBufSize: room on entry, the block length on success.
 * 1349 without a block; 87 for a null size or buffer; 122 when the room is short (the size is
 * set to the block length and nothing is sent: pass 0 and null to learn it). */
TRAVIX_API uint32_t ADC_GetConfig(uint32_t DeviceIndex, uint8_t* pConfigBuf, uint32_t* pConfigBufSize);
/** Writes the block's length of bytes from pConfigBuf to the device; codes as ADC_GetConfig. */
TRAVIX_API uint32_t ADC_SetConfig(uint32_t DeviceIndex, uint8_t* pConfigBuf, uint32_t* pConfigBufSize);
/** Range byte i = pGainCodes[i] | bDifferential * 8 for all 16 range bytes. 87 for null codes;
 * 13 when any code is above 7 (nothing is sent). */
TRAVIX_API uint32_t ADC_RangeAll(uint32_t DeviceIndex, uint8_t* pGainCodes, uint32_t bDifferential);
/** Range byte at position ADChannel (0-15, a range byte, not a channel) = GainCode |
 * bDifferential * 8. 487 for a position past the range bytes; 87 for a code above 7. */
TRAVIX_API uint32_t ADC_Range1(uint32_t DeviceIndex, uint32_t ADChannel, uint8_t GainCode, uint32_t bDifferential);
/** Trigger byte and calibration-mode byte. 87 for a calibration mode other than 0, 1, 3, 5, 7. */
TRAVIX_API uint32_t ADC_ADMode(uint32_t DeviceIndex, uint8_t TriggerMode, uint8_t CalMode);
/** The channels a scan converts, StartChannel to EndChannel. 87 when start is after end or end is
 * not below the device's channel count. */
TRAVIX_API uint32_t ADC_SetScanLimits(uint32_t DeviceIndex, uint32_t StartChannel, uint32_t EndChannel);
/** The oversample byte: each channel of a scan is converted Oversample + 1 times. */
TRAVIX_API uint32_t ADC_SetOversample(uint32_t DeviceIndex, uint8_t Oversample);

/** @} */
/** \addtogroup adc
 * \details Scans. A scan converts every channel from the block's first to last channel, each
 * (oversample + 1) times; the first conversion of each channel is dropped and the others
 * averaged. The scan leaves the block with trigger bit 2 set (bits 0-1 cleared by untriggered
 * scans) and the oversample it used: at least 1, and at most 1024 samples in all
 * (oversample = 1024 / channels - 1 beyond that). Results go to the caller's array indexed by
 * channel number, which needs room up to the last channel; other entries are not written.
 * Volts: average / 65536, then for a bipolar code 2v - 1, doubled unless the code halves the
 * span, times five unless it divides it by five (code 1: -10 to +10 V). Devices with immediate
 * channels instead of the block return those channels (0 to 5 V, 5 / 65536 V per count).
 * A scan holds the analog input from its block to its last sample: another thread's scan of
 * the device waits for it and then runs, and a bulk, continuous or ring acquisition started
 * meanwhile is refused with 4 (its worker would take the scan's samples).
 * Codes: index codes; 1349 without analog inputs; 87 for a null array; 4 while a bulk,
 * continuous or ring acquisition runs on the device (the device would send no scan); transfer
 * codes of the block, acquire and sample transfers (then the array is not written). @{ */

/** Counts: the averages rounded to nearest, ties to even. */
TRAVIX_API uint32_t ADC_GetScan(uint32_t DeviceIndex, uint16_t* pBuf);
/** Volts by the rule above. */
TRAVIX_API uint32_t ADC_GetScanV(uint32_t DeviceIndex, double* pBuf);
/** A scan started by the trigger the trigger byte selects. When it has not come within TimeoutMS
 * (0 or less: 1 ms) a thread of the library starts the scan by request: the result is then 1460
 * and the counts are not written. */
TRAVIX_API uint32_t ADC_GetTrigScan(uint32_t DeviceIndex, uint16_t* pBuf, int32_t TimeoutMS);
/** As ADC_GetTrigScan; on 1460 the volts are written too. */
TRAVIX_API uint32_t ADC_GetTrigScanV(uint32_t DeviceIndex, double* pBuf, int32_t TimeoutMS);
/** The volts of one channel from a scan of the block's channels (the limits are not changed): a
 * quiet NaN when the channel is outside them. 1413 for a channel not below the device's channel
 * count; other codes as ADC_GetScanV. */
TRAVIX_API uint32_t ADC_GetChannelV(uint32_t DeviceIndex, uint32_t ChannelIndex, double* pBuf);
/** Sends the start request (index: the channel's low 16 bits) and sets *pBuf to 0. 1349 without
 * the block-driven ADC; 4 while a bulk acquisition has bytes left; 998 for a null pBuf. */
TRAVIX_API uint32_t ADC_GetImmediate(uint32_t DeviceIndex, uint32_t Channel, uint16_t* pBuf);

/** @} */
/** \addtogroup adc
 * \details Calibration tables: 65536 corrected counts, entry n for raw count n, loaded into the device,
 * which applies them to every later conversion. Files hold one or two tables of 131072 bytes
 * (little-endian words, entry 0 first), nothing else. The functions below that change the
 * device's ADC block for their work write the block they found back before returning, whatever
 * happened. Do not scan or acquire on the device meanwhile: each reference reading holds the
 * analog input as a scan does (another thread's scan waits, an acquisition start gets 4), but
 * a table load runs several readings. @{ */

/** 0 when the device supports calibration tables, 50 when not; 1349 without the block ADC. */
TRAVIX_API uint32_t ADC_QueryCal(uint32_t DeviceIndex);
/** ADC_SetCalAndSave without a save file. */
TRAVIX_API uint32_t ADC_SetCal(uint32_t DeviceIndex, const char* CalFileName);
/** Loads tables from CalFileName, compared exactly (case included):
 *   ":AUTO:"  measures the internal reference and ground twice (channel 0 bipolar, then
 *             unipolar) and loads two tables mapping them to 0 and the device's reference
 *             target; 13 when a reading is out of bounds (reference below 61440; ground outside
 *             32512..33023 bipolar, above 255 unipolar);
 *   ":NORM:"  two nominal tables (ground 66, reference 65087);
 *   ":1TO1:", ":NONE:"  two identity tables;
 *   another name starting with ':'  126;
 *   else a file: 262144 bytes or more, its first two tables; 131072 or more, one table loaded
 *             under the device's present settings; fewer, 38.
 * SaveFileName (null for none) is created anew before anything is loaded and receives every
 * table loaded, in order (262144 bytes, or 131072 for a one-table file). Codes: index codes;
 * 1349; 87 for a null source; 50 when the device has no tables; system codes (31 when the
 * system gives none) for files that cannot be created, opened, sized, read or written; 38 for
 * a short table read or write, or a device that stops accepting table data; transfer codes.
 * A failed load is reported even when later steps succeed; tables loaded before a failure stay
 * loaded. */
TRAVIX_API uint32_t ADC_SetCalAndSave(uint32_t DeviceIndex, const char* CalFileName, const char* SaveFileName);
/** Measures channel 0 on the internal ground (CalRefIndex 0) or reference (1) under channel 0's
 * range code: the average of 255 conversions in volts. 1349 also for a block shorter than 20
 * bytes; 87 for a null pRef; 1413 for another selector; scan codes. */
TRAVIX_API uint32_t ADC_GetCalRefV(uint32_t DeviceIndex, uint32_t CalRefIndex, double* pRef);
/** @} */
/* ---- end adc ---- */

/* ---- Analog input: bulk acquisition and fast scans (adcbulk) ---- */
/** \defgroup adcbulk Analog input: bulk acquisition and fast scans
 * @{ */

/** Bulk acquisition: a worker thread of the library reads BufSize bytes of samples (little-endian
 * 16-bit counts, as the ADC configuration block's channel limits and oversample count produce
 * them) from the device into pBuf in the background. The device converts as its trigger byte
 * says; the acquisition starts no clock. pBuf must stay valid, and must not be read as final,
 * until ADC_BulkPoll reports 0 bytes left or an error. One bulk acquisition per device at a
 * time; start it and poll it from any thread, but do not start two at once for one device.
 *
 * Tells the device to take BufSize / 2 samples (request 0xBC) and starts the worker. 0 once
 * it runs; 1349 without the block-driven ADC; 87 for an odd BufSize or a null pBuf; 4 while a
 * bulk acquisition with bytes left, or a continuous acquisition, runs on the device, or while
 * a scan of another thread holds its analog input; the request's error otherwise (no worker
 * is made). A BufSize of 0 sends the request and reads
 * nothing. */
TRAVIX_API uint32_t ADC_BulkAcquire(uint32_t DeviceIndex, uint32_t BufSize, void* pBuf);
/** *pBytesLeft: the bytes still to come (the full count until the first block arrives, 0 once
 * all have come). Once the worker has ended with an error (995 after ADC_BulkAbort, or the
 * failed read's code) that code is returned and *pBytesLeft is not written. 2 when the device
 * never had a bulk acquisition; 87 for a null pBytesLeft; 1349 without the block-driven ADC. */
TRAVIX_API uint32_t ADC_BulkPoll(uint32_t DeviceIndex, uint32_t* pBytesLeft);
/** Asks a running acquisition to stop before its next block read (a read under way is not
 * interrupted); the worker then ends with 995. 0 when the stop was asked; for an acquisition
 * that has ended, its result (0 when it completed). 2 when the device never had one.
 * Exported under this name only. */
TRAVIX_API uint32_t ADC_BulkAbort(uint32_t DeviceIndex);
/** Sets the ADC configuration block and loads calibration in one call: ADC_SetConfig with the
 * three arguments when pConfigBuf is not null and *pConfigBufSize is not 0 (its error is
 * returned), then, when CalFileName is not null, ADC_SetCal with it (its result is returned).
 * 0 when there was nothing to do; nothing is sent then. */
TRAVIX_API uint32_t ADC_Initialize(uint32_t DeviceIndex, uint8_t* pConfigBuf, uint32_t* pConfigBufSize,
                                   const char* CalFileName);
/** Kept for older callers; these devices need none of them. Always 50. */
TRAVIX_API uint32_t ADC_Start(uint32_t DeviceIndex);
/** \copydoc ADC_Start */
TRAVIX_API uint32_t ADC_Stop(uint32_t DeviceIndex);
/** \copydoc ADC_Start */
TRAVIX_API uint32_t ADC_BulkMode(uint32_t DeviceIndex, uint32_t BulkMode);

/** Fast scans: an init call saves the device's ADC configuration block and writes a fast one
 * once; each get then only acquires one scan (through the bulk acquisition above, so its busy
 * rule holds) and converts it to volts, without reading or writing the block; a reset writes
 * the saved block back. volts is indexed by channel number and must have room up to the scan's
 * last channel. Every call: 1349 without the block-driven ADC or with a block shorter than 20
 * bytes; errors of the block requests and of ADC_BulkAcquire as they come; 1359 for an
 * internal failure. Do not run the calls for one device on two threads at once.
 *
 * Internal-trigger family: channels 0 to n - 1, the device's fast-scan mode switched on
 * (request 0xD4), each scan started by a rising edge of counter 2 of block 0 (its mode is set
 * to 0, then 1). The first channel group drops its first four conversions, the others their
 * first one.
 *
 * Saves the block and writes the fast configuration: normal measurement, counter-started
 * conversions, channels 0 to min(channels, 64) - 1, an oversample count of at least 3; then
 * switches fast-scan mode on. On a failure the saved block is written back. */
TRAVIX_API uint32_t ADC_InitFastITScanV(uint32_t DeviceIndex);
/** Scans channels 0 to min(NewChannelCount, channels) - 1 from now on (writes the fast
 * configuration). 21 before ADC_InitFastITScanV; 87 for a count of 0. */
TRAVIX_API uint32_t ADC_SetFastITScanVChannels(uint32_t DeviceIndex, uint32_t NewChannelCount);
/** One scan in volts. 21 before ADC_InitFastITScanV; 87 for a null pData; 1460 when the data did
 * not all come within 1000 ms (the acquisition may still be running: ADC_BulkAcquire answers 4
 * until it ends, and the library keeps its sample memory until then); 38 when it ended short. */
TRAVIX_API uint32_t ADC_GetFastITScanV(uint32_t DeviceIndex, double* pData);
/** Writes the saved block back and switches fast-scan mode off. 122 before any init. */
TRAVIX_API uint32_t ADC_ResetFastITScanV(uint32_t DeviceIndex);
/** Init, get and reset in one call; the reset runs also when the get failed, whose error is
 * then returned. */
TRAVIX_API uint32_t ADC_GetITScanV(uint32_t DeviceIndex, double* pData);

/** ZRT family: the application's channel limits kept; the library starts nothing, the device
 * converts as the trigger byte (bit 0 set: counter 2's output) says. Each channel drops its
 * first conversion.
 *
 * Saves the block and writes the fast configuration: normal measurement, counter-started
 * conversions, an oversample count of at least 1. On a failure the saved block is written
 * back. */
TRAVIX_API uint32_t ADC_ZRT_InitFastScanV(uint32_t DeviceIndex);
/** One scan in volts. 21 before ADC_ZRT_InitFastScanV; 87 for a null pData; 13 for channel
 * limits that run backwards; 1460 and 38 as ADC_GetFastITScanV. */
TRAVIX_API uint32_t ADC_ZRT_GetFastScanV(uint32_t DeviceIndex, double* pData);
/** Writes the saved block back. 122 before any init. */
TRAVIX_API uint32_t ADC_ZRT_ResetFastScanV(uint32_t DeviceIndex);
/** @} */
/* ---- end adcbulk ---- */

/* ---- Analog input: streaming and ring (adcstream) ---- */
/** \defgroup adcstream Analog input: streaming and ring
 * Continuous acquisition streams ADC samples from a device with the block-driven ADC until
 * ADC_BulkContinuousEnd, buffer by buffer, to a callback of the application.
 *
 * Threads. Each acquisition runs two threads of the library: a reader, which takes the
 * samples from the device and never waits for the application, and a callback thread, which
 * calls the callback. The callback runs on the callback thread only, one call at a time, with
 * the buffers in the order the reader filled them. When the application falls behind, the
 * pool of buffers grows (the new buffer comes with TRAVIX_CONT_NEW_BUFFER) and nothing is lost.
 * After the last buffer comes exactly one final call (null, 0, TRAVIX_CONT_FINAL, Context):
 * after ADC_BulkContinuousEnd has collected the bytes the device still held, or after a
 * transfer error ended the reading on its own. The callback must not call
 * ADC_BulkContinuousEnd (it waits for the callback thread); an exception it throws loses that
 * one call. Start and end one device's acquisition from one thread at a time.
 *
 * A device runs one bulk acquisition or one continuous or ring acquisition at a time: a second
 * start is refused with 4 until ADC_BulkContinuousEnd, and so is a start while a scan of
 * another thread holds the analog input. @{ */

/** Flags of a PContCallback call. */
#define TRAVIX_CONT_BUFFER 0u     /**< an ordinary buffer */
#define TRAVIX_CONT_FINAL 2u      /**< the final call: pBuf null, BufSize 0; nothing more comes */
#define TRAVIX_CONT_NEW_BUFFER 4u /**< a buffer the pool made because the application fell behind;
                                     its data is complete */

/** The application's callback: pBuf holds BufSize bytes (not samples) of little-endian 16-bit
 * counts in the order the ADC configuration block produces them; it is valid during the call
 * only. Context is the value given to the start. cdecl on 32-bit x86. */
#if defined(_WIN32) && (defined(_M_IX86) || defined(__i386__))
typedef void(__cdecl* PContCallback)(uint16_t* pBuf, uint32_t BufSize, uint32_t Flags, uint32_t Context);
#else
typedef void (*PContCallback)(uint16_t* pBuf, uint32_t BufSize, uint32_t Flags, uint32_t Context);
#endif

/** Starts continuous acquisition (request 0xBC with 07 00 00 01): conversions are timed as the
 * device's ADC configuration block says. BufSize: bytes per buffer and per bulk read, a non-zero
 * multiple of 512; BaseBufCount: buffers made at once (0 is fine: the pool grows as needed).
 * Returns once the device has been told to start.
 * 0; index codes; 1349 without the block-driven ADC; 1784 for a buffer size of 0, not a
 * multiple of 512 or above 16 MiB (0x1000000), for more than 16777215 buffers, or for first
 * buffers of more than 256 MiB in all (BufSize x BaseBufCount above 0x10000000), each refused
 * before anything is sent or allocated; 87 for a null callback; 4 when a bulk
 * acquisition with bytes left or a continuous acquisition holds the device; 1359 when memory
 * for the pool runs out. A start request the device fails is returned with its own code
 * (1617 for a device that left), with no thread left running, no callback made and the device
 * free for the next start. Transfer errors during the acquisition end it (the final call
 * follows) and are reported by ADC_BulkContinuousEnd. */
TRAVIX_API uint32_t ADC_BulkContinuousCallbackStart(uint32_t DeviceIndex, uint32_t BufSize, uint32_t BaseBufCount,
                                                    uint32_t Context, PContCallback pCallback);

/** As ADC_BulkContinuousCallbackStart, clocked by counters 1 and 2 of block 0 (modes 2 and 3)
 * at *pHz scans per second: the divisors A and B are chosen for RootClock / (A x B) and sent
 * with request 0xC5; the rate achieved is written back. 87 (nothing sent, no thread made) for
 * a null pHz or a rate that is 0, negative, not a number, or too low for 16-bit divisors. */
TRAVIX_API uint32_t ADC_BulkContinuousCallbackStartClocked(uint32_t DeviceIndex, uint32_t BufSize,
                                                           uint32_t BaseBufCount, uint32_t Context,
                                                           PContCallback pCallback, double* pHz);

/** Ends a continuous or ring acquisition: cancels the bulk read in flight (its bytes are
 * delivered, as a shorter buffer), stops the device, collects the bytes it still held, lets the
 * callback thread deliver every filled buffer and make its final call, and frees the threads,
 * the pool and the ring. No sample the device made is lost, and the end does not wait for a
 * buffer to fill: at any rate it takes a few USB requests plus the callbacks of the buffers not
 * yet delivered (milliseconds when the application keeps up). Only when WinUSB.dll lacks
 * WinUsb_AbortPipe does it wait for the read in flight, up to BufSize bytes at the stream's
 * rate. *pIOStatus (may be null): 0, or the transfer error that had
 * ended the acquisition already. 0; 38 when no acquisition runs (the status is not written);
 * 1349. On a device unplugged meanwhile, before or during the end, the acquisition is ended and
 * freed all the same and the result is 1617 (the bytes the device still held are lost). A stop
 * request, a request for the held byte count or a read of the held bytes that fails otherwise
 * gives its own code (the device may not have stopped); so does a transfer error that ends the
 * reading while the end begins. An acquisition that a transfer error had ended already gives 0
 * (its error is in the status). Must not be called from the callback. */
TRAVIX_API uint32_t ADC_BulkContinuousEnd(uint32_t DeviceIndex, uint32_t* pIOStatus);

/** The pool's buffers by state: blank, being handed over (in a callback or new), filled and
 * waiting; their sum is the pool's size. 0; 38 when no acquisition runs; 87 for a null
 * pointer; 1349. Plain name only. */
TRAVIX_API uint32_t ADC_BulkContinuousDebug(uint32_t DeviceIndex, uint32_t* pBlankBufs, uint32_t* pAccessingBufs,
                                            uint32_t* pDataBufs);

/** Ring acquisition: continuous acquisition whose buffers the library copies into a ring of
 * RingBufferSize bytes (rounded down to a multiple of 512, at least 4096), read back in volts
 * with ADC_ReadData. PacketsPerBuffer: buffer size in 512-byte packets; 0 picks an eighth of
 * the ring. Ended by ADC_BulkContinuousEnd.
 * 0; index codes; 1349; 1784 (before anything is sent or allocated) for a ring below 4096
 * bytes or above 256 MiB (0x10000000, after rounding) or more packets than the ring holds;
 * 4 when the device is busy (see above); a failed start request as for
 * ADC_BulkContinuousCallbackStart (no ring is left). */
TRAVIX_API uint32_t ADC_BulkContinuousRingStart(uint32_t DeviceIndex, uint32_t RingBufferSize,
                                                uint32_t PacketsPerBuffer);

/** One block of a block-queue acquisition, as TRAVIX_BlockQueueTake gives it. */
typedef struct TTravixBlockInfo {
  uint32_t bytes;              /**< bytes of samples in the block */
  uint32_t flags;              /**< 0, or TRAVIX_CONT_NEW_BUFFER: the pool grew for it */
  uint64_t index;              /**< the block's number since the start, dropped blocks counted */
  uint64_t firstSample;        /**< samples before it since the start, dropped ones counted */
  uint64_t droppedBlocks;      /**< blocks dropped (the queue was full) just before this one */
  uint64_t droppedSamples;     /**< the samples of those blocks */
  uint64_t arrivalMonotonicNs; /**< when the library queued it, on the host's monotonic clock
                                    (CLOCK_MONOTONIC; on Windows QueryPerformanceCounter) */
  int64_t arrivalUtcNs;        /**< the same moment in nanoseconds since 1970-01-01 UTC */
} TTravixBlockInfo;

/** Block-queue acquisition: continuous acquisition whose buffers of BufSize bytes the library
 * keeps in a queue for the application to take with TRAVIX_BlockQueueTake, on a thread of its
 * own; no callback runs into the application (for callers whose callbacks are expensive, such
 * as interpreters with a global lock). MaxQueued: blocks the queue holds at most; a block that
 * finds it full is dropped and counted in the next block kept (droppedBlocks); 0 holds every
 * block. pHz: null times the conversions as the configuration block says
 * (ADC_BulkContinuousCallbackStart); otherwise counter-clocked at *pHz scans per second, the
 * rate achieved written back (ADC_BulkContinuousCallbackStartClocked). Ended by
 * ADC_BulkContinuousEnd; the blocks still queued can be taken after the end.
 * 0; index codes; 1349; 1784 for a BufSize of 0 or not a multiple of 512 or beyond the
 * stream limits; 87 for a rate that is not above 0; 4 when the device is busy; a failed start
 * request as for ADC_BulkContinuousCallbackStart. */
TRAVIX_API uint32_t TRAVIX_BlockQueueStart(uint32_t DeviceIndex, uint32_t BufSize, uint32_t MaxQueued, double* pHz);

/** Where a block-queue acquisition stands (TRAVIX_BlockQueueStatus). */
typedef struct TTravixBlockQueueStatus {
  uint64_t blocks;         /**< blocks the acquisition has made since the start, dropped ones counted */
  uint64_t samples;        /**< their samples */
  uint64_t droppedBlocks;  /**< blocks dropped since the start (the queue was full) */
  uint64_t droppedSamples; /**< their samples */
  uint32_t queued;         /**< blocks waiting to be taken */
  uint32_t ended;          /**< 1 once the acquisition has ended: nothing more will be queued */
} TTravixBlockQueueStatus;

/** The device's block-queue acquisition, running or ended, in *pStatus. 0; 38 when the device
 * has had none since its last other start; 87 for a null pointer; index codes; 1349. */
TRAVIX_API uint32_t TRAVIX_BlockQueueStatus(uint32_t DeviceIndex, TTravixBlockQueueStatus* pStatus);

/** Takes the oldest block of the device's block-queue acquisition into pBuffer (BufferBytes
 * bytes), with its *pInfo; waits up to TimeoutMs milliseconds for one (0: does not wait;
 * INFINITE, 0xFFFFFFFF: until one comes or the acquisition ends). 0; 121 when none came in
 * time; 38 once the acquisition has ended and every block was taken, or when the device has had
 * no block-queue acquisition since its last other start; 122 for a buffer smaller than the
 * block (the block stays queued; pInfo->bytes says its size); 87 for a null pointer; index
 * codes; 1349. Takers of one device take turns; one thread is the usual taker. */
TRAVIX_API uint32_t TRAVIX_BlockQueueTake(uint32_t DeviceIndex, uint16_t* pBuffer, uint32_t BufferBytes,
                                          TTravixBlockInfo* pInfo, uint32_t TimeoutMs);

/** Starts a ring acquisition in one call, in this order: when bit 0 of the block's trigger
 * byte (byte 17) asks for counter-clocked conversions, programs counters 1 and 2 of block 0
 * (CTR_StartOutputFreq with 0 Hz); writes the block (ADC_SetConfig); loads calibration when
 * CalFileName is not null (ADC_SetCal; 50, a device without tables, is accepted); starts the
 * ring (ADC_BulkContinuousRingStart); clocked: starts the clock at *pCounterRate Hz and writes
 * the achieved rate back. Stops at the first failure and returns its code; what earlier steps
 * set on the device stays.
 * 0; index codes; 1349 for a device without the ADC block; 122 when *pConfigBufSize is below
 * the block's size (which it is set to); 87 for a null block, size or (clocked) rate. */
TRAVIX_API uint32_t ADC_FullStartRing(uint32_t DeviceIndex, uint8_t* pConfigBuf, uint32_t* pConfigBufSize,
                                      const char* CalFileName, double* pCounterRate, uint32_t RingBufferSize,
                                      uint32_t PacketsPerBuffer);

/** Takes whole scans from the ring, converted to volts: *pScansToRead scans wanted on entry,
 * delivered on return; pData receives Width values per scan (the channels first to last of
 * pConfigBuf, wrapping through the last input channel when last < first; each the mean of the
 * channel's oversample + 1 conversions). pConfigBuf: the ADC configuration block the device
 * runs with.
 * Timeout in seconds: 0 takes what is there now; below 0 waits up to -Timeout for all the scans
 * and takes all or none; above 0 takes the scans that arrive within Timeout, returning early
 * once all are there. A wait longer than 2147483647 ms has no end; an acquisition that ended
 * ends the wait, and an ADC_BulkContinuousEnd on another thread ends it safely (the ring lives
 * until this call returns). One thread at a time per device.
 * 0 (also for 0 scans wanted); 1460 when no whole scan came in time (*pScansToRead 0, nothing
 * taken); 13 when the application read too slowly and the device overwrote scans not yet read:
 * the lost scans are skipped, *pScansToRead is 0 and the next call goes on with whole scans
 * (scans taken before the loss are returned first, with 0); 50 when no ring acquisition runs;
 * 87 for a null pointer, a Timeout that is not a number, a block naming channels the device
 * lacks, or an all-or-nothing read of more samples than the ring holds; 1349. */
TRAVIX_API uint32_t ADC_ReadData(uint32_t DeviceIndex, uint8_t* pConfigBuf, uint32_t* pScansToRead, double* pData,
                                 double Timeout);

/** @} */
/* ---- end adcstream ---- */

/* ---- Analog output (dac) ---- */
/** \defgroup dac Analog output
 * Immediate writes, board range and calibration. A DAC output stream (below) owns the DAC of
 * its device: while one is open or closing, DACDirect, DACMultiDirect and DACOutputProcess
 * answer 4. On products that drive their DAC through the digital stream (one channel), the
 * immediate writes play a two-sample waveform through that stream instead. @{ */

/** Sets one DAC channel (0 to the device's DAC count - 1) to Value.
 * 0; 1349 without immediate DACs; 4 while a DAC stream owns the DAC; 487 for the channel;
 * transfer codes. */
TRAVIX_API uint32_t DACDirect(uint32_t DeviceIndex, uint16_t Channel, uint16_t Value);
/** Sets several channels in one request. pDACData: DACDataCount entries of two 16-bit words,
 * channel then value; a channel named twice keeps the later value. Count 0 sends nothing and
 * answers 0 (after the 1349 and 4 checks). On digital-stream products only the last entry's
 * value is output. 487 when a channel is out of range; 998 for a null pData with a count. */
TRAVIX_API uint32_t DACMultiDirect(uint32_t DeviceIndex, uint16_t* pDACData, uint32_t DACDataCount);
/** Selects the output range of the whole board (the code's low 16 bits; its meaning is the
 * device's). 1349 without a board range. Digital-stream products ignore the code: they read
 * their own 2-byte range setting (13 when it comes back short), set the DAC to 0x8000 or 0 as it
 * says, and apply it. */
TRAVIX_API uint32_t DACSetBoardRange(uint32_t DeviceIndex, uint32_t RangeCode);
/** Loads a channel's calibration table into the device's flash from a text file of 65536
 * integer lines (decimal with an optional sign, or hexadecimal after $, x, X, 0x or 0X; CR, LF
 * or CR LF line ends; empty lines skipped; the low 16 bits of each value are stored; at most the
 * first 128 MiB are read). The names ":1TO1:" and ":NONE:" (exact case) erase the table instead.
 * 0; 1349 without channel calibration or flash; 487 for the channel; 87 for a null name; 38 when
 * the file holds fewer than 65536 values (flash untouched); 13 for a line that is not an integer
 * (flash untouched); 14 without memory for the file; the file's system error (31 without one);
 * flash and transfer codes (a failure after the erase leaves the table erased). */
TRAVIX_API uint32_t DACSetChannelCal(uint32_t DeviceIndex, uint32_t Channel, const char* pCalFile);

/** @} */
/** \addtogroup dac
 * \details DAC output streams. Open a stream at a sample rate, hand it frames of points (a point is one
 * sample for each of DACOutputSetCount channels, 5 after the device is found), and close it.
 * A worker thread of the library writes the queued data to the device in blocks of 8192 bytes
 * and starts the output clock by itself once 163840 bytes have reached the device; a shorter
 * stream starts with DACOutputStart. Feed one device's stream from one thread at a time.
 * On digital-stream products the DAC stream is the digital stream opened for writing: no
 * worker, frames are written as they come (unchanged, one channel), the rate is the stream's
 * write oscillator (87 for a negative rate), DACOutputStart and DACOutputSetInterlock answer
 * 1349 and nothing marks the end. A frame that fails closes the digital stream and the DAC
 * stream with it (38 for one that moved nothing); a DAC stream whose digital stream was closed
 * by DIO_StreamClose is closed by DACOutputClose, which then answers 2.
 * Common codes: 1349 when the device has no DAC stream; 2 when no stream is open. @{ */

/** Opens the stream at *pClockHz samples per second; the rate the device achieves
 * (12 MHz / divisor) is written back. 4 when a stream is open or closing (or, on digital-stream
 * products, a digital stream is open); 87 for a rate that is not positive or that needs a
 * divisor outside 1..65535 (about 183.1 Hz to 24 MHz); nothing is sent then. If the device is
 * unplugged or closed while its stream is open, the worker ends by itself (within about 0.1 s)
 * and frees what it holds; the next open on the slot starts afresh. */
TRAVIX_API uint32_t DACOutputOpen(uint32_t DeviceIndex, double* pClockHz);
/** The same function as DACOutputOpen under a second name. */
TRAVIX_API uint32_t DACOutputOpenNoClear(uint32_t DeviceIndex, double* pClockHz);
/** Channels per point: 1 to 8 (1 on digital-stream products). 87 for 0; 14 above the limit.
 * Kept when the stream closes. */
TRAVIX_API uint32_t DACOutputSetCount(uint32_t DeviceIndex, uint32_t NewCount);
/** Queues FramePoints points (FramePoints x channels samples). Each sample keeps its low 12 bits;
 * bit 13 marks the last sample of a point, bit 14 the last of the frame. 87 for 0 points; 14
 * above 6400 points; 21 when more than 32 blocks wait (nothing queued: try again later); 998 for
 * a null FrameData. */
TRAVIX_API uint32_t DACOutputFrame(uint32_t DeviceIndex, uint32_t FramePoints, uint16_t* FrameData);
/** DACOutputFrame with the samples sent unchanged. */
TRAVIX_API uint32_t DACOutputFrameRaw(uint32_t DeviceIndex, uint32_t FramePoints, uint16_t* FrameData);
/** Starts the output clock. 183 when it runs already in this stream. */
TRAVIX_API uint32_t DACOutputStart(uint32_t DeviceIndex);
/** Turns the output interlock on (nonzero) or off. */
TRAVIX_API uint32_t DACOutputSetInterlock(uint32_t DeviceIndex, uint32_t bInterlock);
/** Sets the sample clock, stream open or not; the achieved rate is written back. 87 as for
 * DACOutputOpen. */
TRAVIX_API uint32_t DACOutputSetClock(uint32_t DeviceIndex, double* pClockHz);
/** Marks the stream's end (bit 15 of the last sample, or the end word 0xE000 alone when nothing
 * is left to mark), waits until the worker has written everything and ended, and closes.
 * The stream goes on past a block the device did not take (or a clock start it refused), and
 * the close then returns that first failure's code, so a waveform with a hole never ends as a
 * success; the stream is closed either way. bWait is not used. */
TRAVIX_API uint32_t DACOutputClose(uint32_t DeviceIndex, uint32_t bWait);
/** DACOutputClose without the end mark: what is pending is sent unchanged. */
TRAVIX_API uint32_t DACOutputCloseNoEnd(uint32_t DeviceIndex, uint32_t bWait);
/** Writes a whole waveform of NumSamples samples (sent unchanged) at *pClockHz and starts it;
 * no stream, no worker. 4 while a stream is open or closing; 14 for 131072 samples or more;
 * 87 for the rate as DACOutputOpen; 998 for null samples with a count. */
TRAVIX_API uint32_t DACOutputProcess(uint32_t DeviceIndex, double* pClockHz, uint32_t NumSamples,
                                     uint16_t* pSamples);
/** Not supported: always 50, whatever the index. */
TRAVIX_API uint32_t DACOutputAbort(uint32_t DeviceIndex);
/** Not supported: always 50, whatever the index. */
TRAVIX_API uint32_t DACOutputStatus(uint32_t DeviceIndex);
/** @} */
/* ---- end dac ---- */

/* ---- FIFO, reset, power-on defaults, ZRT, firmware loading (auxiliary) ---- */

/* ---- FIFO, stream status, streaming block size, processor reset ------------------------------ */
/** \defgroup fifo FIFO, stream status, streaming block size, processor reset
 * @{ */

/** Clears the device's sample FIFO. Method 0 sends request 0x35, 1 sends 0x34, 5 sends 0x38 and
 * 86 sends 0x36 (no data). 0; 1349 for a device without FIFO clearing; 87 for another method
 * (nothing is sent); index and transfer codes. */
TRAVIX_API uint32_t TRAVIX_ClearFIFO(uint32_t DeviceIndex, uint32_t Method);

/** Reads the device's 32-bit stream status word (request 0xB4, 4 bytes, low byte first) into
 * *pStatus. 0; 1349 for a device without FIFO clearing; 998 for a null pointer; 13 when the
 * device answers fewer than 4 bytes (*pStatus unchanged); index and transfer codes. */
TRAVIX_API uint32_t TRAVIX_GetStreamStatus(uint32_t DeviceIndex, uint32_t* pStatus);

/** Sets the block size the streaming functions use (16-bit samples; 31744 whenever the device's
 * capabilities are read). A device with block-driven analog input rounds it up to a multiple
 * of 512, one with digital streaming to a multiple of 256 (both, in that order). The device
 * is not told. 0; 1349 for a device with neither; 87 for 0 or above 32505856. A change made
 * while a stream runs takes effect at the stream's next block. */
TRAVIX_API uint32_t TRAVIX_SetStreamingBlockSize(uint32_t DeviceIndex, uint32_t BlockSize);

/** Resets the device's processor: writes 1, then 0, to its CPU control register (request 0xA0,
 * value 0xE600, one byte each). When the first write fails the second is not sent and the
 * processor may stay held. 0; index and transfer codes; 1359 on an internal error. */
TRAVIX_API uint32_t TRAVIX_ResetChip(uint32_t DeviceIndex);

/** @} */

/* ---- Power-on defaults (firmware with the extended commands) --------------------------------- */
/** \defgroup defaults Power-on defaults
 * All four return 50 (and send nothing more) when the firmware lacks the extended commands,
 * index and transfer codes otherwise. The table is an opaque block of up to 1024 bytes. @{ */

/** Saves the device's current state as its power-on defaults. */
TRAVIX_API uint32_t TRAVIX_SaveStateAsDefaults(uint32_t DeviceIndex);

/** Restores the factory power-on defaults. */
TRAVIX_API uint32_t TRAVIX_RestoreFactoryDefaults(uint32_t DeviceIndex);

/** Writes *pSize bytes of pTable as the defaults table (*pSize is not changed). 24 when
 * *pSize > 1024 (nothing sent); 998 for a null pointer where bytes are needed. */
TRAVIX_API uint32_t TRAVIX_SetDefaultsTable(uint32_t DeviceIndex, uint8_t* pTable, uint32_t* pSize);

/** Reads the defaults table: up to *pSize bytes into pTable; on success *pSize becomes the
 * bytes received and bytes beyond them keep their values. On failure pTable and *pSize are
 * unchanged. 24 when *pSize > 1024 (nothing sent); 998 for a null pointer. */
TRAVIX_API uint32_t TRAVIX_GetDefaultsTable(uint32_t DeviceIndex, uint8_t* pTable, uint32_t* pSize);

/** @} */

/* ---- ZRT device functions --------------------------------------------------------------------- */
/** \defgroup zrt ZRT device functions
 * @{ */

/** Sets the synchronisation clock (request 0xC4). *pRate (Hz) becomes 3000/k for a whole k from
 * 1 to 255; a rate below 3000/255.5 Hz (or not a number) switches the clock off and sets all
 * four values to 0. *pT1..*pT3 (ms) move in steps of 1/3 ms from 0 to 85: values below 0 (or
 * not a number) give 0, values above 85 give 85. All four are written back as sent.
 * 0; 1349 without the synchronisation clock; 87 for a null pointer (nothing sent). */
TRAVIX_API uint32_t DIO_ZRT_DoSync(uint32_t DeviceIndex, double* pRate, double* pT1, double* pT2, double* pT3);

/** Sets the debounce value (its low 16 bits; request 0x18, index 0x0100). 0; 1349 for a device
 * without digital ports or debounce; 1359 on an internal error. */
TRAVIX_API uint32_t DIO_ZRT_DebounceSet(uint32_t DeviceIndex, uint32_t Debounce);

/** Reads 2 bytes per port of debounce state into pData (request 0x18, index 0x0101).
 * 0; 1349 as DIO_ZRT_DebounceSet; 1359 for a null pointer or an internal error. */
TRAVIX_API uint32_t DIO_ZRT_DebounceReadAll(uint32_t DeviceIndex, uint8_t* pData);

/** Reads as many whole snapshots of all ports (request 0x11 each) as *pSize bytes hold, one
 * after another into pData; *pSize becomes the bytes of the whole snapshots delivered (0 on
 * an error before the first read; a short snapshot ends the reads and is not counted).
 * 0; 1349 for a device without digital ports; the code of a failed read; 1359 for a null
 * pointer or an internal error. */
TRAVIX_API uint32_t DIO_ZRT_ReadAllString(uint32_t DeviceIndex, uint8_t* pData, uint32_t* pSize);

/** Stores 32 bytes of DAC range limits in the device's EEPROM at 0x1D01 with the flag byte 1
 * at 0x1D00 (one request 0xA2 of 33 bytes). 0; 998 for a null pointer; index and transfer
 * codes. */
TRAVIX_API uint32_t DAC_ZRT_SetRangeLimits(uint32_t DeviceIndex, uint8_t* pLimits);

/** Clears the range-limits flag: the single byte 0 to EEPROM address 0x1D00. */
TRAVIX_API uint32_t DAC_ZRT_ClearRangeLimits(uint32_t DeviceIndex);

/** Writes all digital outputs and all immediate DAC channels in one request (0x8C): the port
 * count, the port bytes, the DAC byte count, then each 16-bit DAC value low byte first. The
 * cached output image is not changed. 0; 1349 for a device without ports or immediate DACs,
 * or whose DAC goes through the digital stream; 1359 for a null pointer. */
TRAVIX_API uint32_t DACDIO_WriteAll(uint32_t DeviceIndex, uint16_t* pDACValues, uint8_t* pPortData);

/** @} */

/* ---- Firmware loading -------------------------------------------------------------------------- */
/** \defgroup firmware Firmware loading
 * @{ */

/** Loads firmware into every device waiting for it. pList: text lines "PID=path" (product ID in
 * hexadecimal digits only, bit 15 ignored; everything after the first "=" is the path, used as
 * it is). Empty lines and lines starting with ";" are skipped, and so is a line whose file
 * cannot be read or is not a valid Intel HEX image (every record must check: byte count and
 * checksum) with at least one data record. When two lines name one product ID the later wins.
 * Each device whose product ID is listed is held in reset, loaded and let run; it then leaves
 * the loader and comes back as the product with firmware (call GetDevices to find it).
 * Returns the number of devices loaded (a device that refuses the reset hold is not counted,
 * nor one that leaves part-way, to which nothing more is sent);
 * the thread's last error (TRAVIX_GetLastError) is 0, or 1359 when an internal error ended the
 * work early. Exported as TRAVIX_UploadD15LoFirmwaresByPID, _ and VB names. */
TRAVIX_API uint32_t TRAVIX_UploadD15LoFirmwaresByPID(const char* pList);

/** Does nothing; returns 50. Exported under its name and the _ name only (no VB name). */
TRAVIX_API uint32_t TRAVIX_UploadFirmware(void);

/** Outcomes of TTravixFirmwareReport.Outcome. */
#define TRAVIX_FIRMWARE_LOADED 0u        /**< held in reset, written, let run: counted as loaded */
#define TRAVIX_FIRMWARE_NO_PRODUCT_ID 1u /**< the device's path names no product ID: skipped */
#define TRAVIX_FIRMWARE_NOT_LISTED 2u    /**< the list has no image for its product: skipped */
#define TRAVIX_FIRMWARE_CANNOT_OPEN 3u   /**< the device could not be opened: skipped */
#define TRAVIX_FIRMWARE_HOLD_REFUSED 4u  /**< the device refused the reset hold: not counted */
#define TRAVIX_FIRMWARE_DEVICE_LEFT 5u   /**< the device left part-way: not counted */
#define TRAVIX_FIRMWARE_WAITING 6u       /**< TRAVIX_FIRMWARE_LIST_ONLY: waiting, nothing was sent */

/** Flags of TRAVIX_LoadFirmwareList. */
#define TRAVIX_FIRMWARE_LIST_ONLY 1u /**< only report the devices waiting for firmware; pList may be null */

/** One device waiting for firmware, as TRAVIX_LoadFirmwareList reports it. */
typedef struct TTravixFirmwareReport {
  uint32_t StructSize;     /**< sizeof(TTravixFirmwareReport) of the library that reports */
  uint32_t ProductId;      /**< the product ID its path names, bit 15 cleared (0 for NO_PRODUCT_ID) */
  uint32_t Outcome;        /**< TRAVIX_FIRMWARE_ outcome */
  uint32_t Records;        /**< Intel HEX data records written */
  uint32_t RefusedRecords; /**< records the device refused (the rest were still written) */
  uint32_t Bytes;          /**< bytes written */
  const char* Path;        /**< the device's interface path; valid during the call only */
} TTravixFirmwareReport;

/** The callback of TRAVIX_LoadFirmwareList: one call a waiting device, on the calling thread,
 * with the pContext given. cdecl on 32-bit x86. */
#if defined(_WIN32) && (defined(_M_IX86) || defined(__i386__))
typedef void(__cdecl* PTravixFirmwareProgress)(const TTravixFirmwareReport* pReport, void* pContext);
#else
typedef void (*PTravixFirmwareProgress)(const TTravixFirmwareReport* pReport, void* pContext);
#endif

/** TRAVIX_UploadD15LoFirmwaresByPID with a report of every device waiting for firmware, in the
 * order they are found, whether or not it was loaded. pList: the list text, as
 * TRAVIX_UploadD15LoFirmwaresByPID reads it. pImage: null, or the text of one Intel HEX image
 * that every path of the list then stands for (no file is read: an image received over a
 * network, say). Flags: 0 or TRAVIX_FIRMWARE_LIST_ONLY (nothing is sent to any device; each is
 * reported as WAITING, or NO_PRODUCT_ID). pfnProgress (may be null) hears of each device;
 * *pLoaded (may be null) receives the number of devices loaded. 0; 87 for a null pList without
 * TRAVIX_FIRMWARE_LIST_ONLY or unknown Flags bits; 13 when the list names no usable image
 * (nothing is sent to any device and nothing is reported). */
TRAVIX_API uint32_t TRAVIX_LoadFirmwareList(const char* pList, const char* pImage, uint32_t Flags,
                                            PTravixFirmwareProgress pfnProgress, void* pContext, uint32_t* pLoaded);

/** @} */
/* ---- end auxiliary ---- */

/* ---- Real devices on Linux --------------------------------------------------------------------- */
/** \defgroup usb Real devices on Linux (libusb)
 * @{ */

/** The USB vendor IDs whose devices the library lists (the setting described under "Real
 * devices on Linux" at the top of this header), read anew. *pCount: on entry the room in pIds
 * in IDs; on return the number of IDs set (0 when none is). 0; 87 for a null pCount, or a null
 * pIds with room; 122 when the room is too small (nothing copied; *pCount says how many); 50 in
 * builds without the libusb provider (and on Windows). */
TRAVIX_API uint32_t TRAVIX_GetUsbVendorIds(uint16_t* pIds, uint32_t* pCount);

/** What stands between this process and the hardware, as the text `travix doctor` prints: the
 * libusb in use, the vendor setting and where it came from, and each device on the bus that
 * could be one of ours with what keeps it from being opened and how to fix it. *pTextSize: on
 * entry the room in pText in bytes, terminating zero included; on return the text's length
 * without it. *pProblems (may be null): the number of things to fix. Codes as
 * TRAVIX_GetErrorText (0; 122 when the room was too small, the text cut to it; 87 for a null
 * pTextSize; 998 for a null pText with room); 50 in builds without the libusb provider (and on
 * Windows). */
TRAVIX_API uint32_t TRAVIX_UsbDiagnose(char* pText, uint32_t* pTextSize, uint32_t* pProblems);

/** @} */

#ifdef __cplusplus
}
#endif

#endif /**< TRAVIX_TRAVIX_H */
