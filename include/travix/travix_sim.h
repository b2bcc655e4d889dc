/** \file
 * TRAVIX simulated devices.
 *
 * Simulated devices are in-process models of the devices' firmware. They sit under the
 * library's USB transport and receive exactly the control and bulk traffic a real device
 * would, on either driver path: the CyUSB path (DeviceIoControl with the 38-byte transfer
 * header, checked strictly), the WinUSB path, or as a device waiting for firmware.
 * Everything a device receives goes into its request log; faults can be injected.
 *
 * A simulated device appears to the library like one plugged in: the library's next
 * enumeration finds it (at load, and whenever an export enumerates again). Every call here
 * may be made from any thread. All calls return 0 on success or a Win32 error code:
 *   2    no simulated device with this id (or it was detached)
 *   87   a bad argument
 *   122  the caller's buffer is too small (the size argument is set to the size needed)
 *   1349 the device lacks this memory area
 *   1413 a log entry number out of range
 *
 * These calls are exported under their plain names only.
 */
#ifndef TRAVIX_TRAVIX_SIM_H
#define TRAVIX_TRAVIX_SIM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && !defined(TRAVIX_BUILDING)
#define TRAVIX_SIM_API __declspec(dllimport)
#else
#define TRAVIX_SIM_API
#endif

/** Driver paths for TRAVIX_SimAttach. */
#define TRAVIX_SIM_PATH_CYUSB 0u
/** \copydoc TRAVIX_SIM_PATH_CYUSB */
#define TRAVIX_SIM_PATH_WINUSB 1u
#define TRAVIX_SIM_PATH_LOADER 2u /**< waiting for firmware */

/** Memory areas for TRAVIX_SimMemory. */
#define TRAVIX_SIM_AREA_EEPROM 0u       /**< 8 KiB configuration EEPROM (serial number at 0x1DF8) */
#define TRAVIX_SIM_AREA_FLASH 1u        /**< 2 MiB flash */
#define TRAVIX_SIM_AREA_LOADER 2u       /**< 64 KiB boot loader memory */
#define TRAVIX_SIM_AREA_DIO_OUT 3u      /**< digital outputs as driven */
#define TRAVIX_SIM_AREA_DIO_IN 4u       /**< digital line inputs */
#define TRAVIX_SIM_AREA_DAC_OUT 5u      /**< DAC outputs, 16 bits per channel */
#define TRAVIX_SIM_AREA_ADC_CONFIG 6u   /**< ADC configuration block */
#define TRAVIX_SIM_AREA_ADC_CAL 7u      /**< loaded ADC calibration tables, two of 131072 bytes */
#define TRAVIX_SIM_AREA_FW_VERSION 8u   /**< the 3-byte answer to request 0xA3 (firmware version) */

/** One transfer a simulated device received. */
typedef struct TTravixSimTransfer {
  uint32_t kind;             /**< 0 control, 1 bulk */
  uint8_t  requestType;      /**< control: as sent (0xC0, 0x40, 0x80, ...); bulk: 0 */
  uint8_t  request;          /**< the request code */
  uint16_t value;            /**< the setup packet's value field */
  uint16_t index;            /**< the setup packet's index field */
  uint16_t length;           /**< control: the setup packet's length; bulk: 0 */
  uint8_t  pipeId;           /**< bulk: endpoint address; control: 0 */
  uint8_t  cyHeaderValid;    /**< 1 when the transfer came through the CyUSB ioctl */
  uint8_t  cyHeader[38];     /**< the raw header as the driver received it */
  uint32_t result;           /**< the system code the transfer ended with, 0 for success,
                                0xFFFFFFFF for a failure without a code */
  uint32_t bytesTransferred; /**< the bytes the transfer moved */
  uint32_t threadId;         /**< the calling thread's id */
} TTravixSimTransfer;

/** Plugs in a simulated device with this USB product ID on a driver path (TRAVIX_SIM_PATH_...),
 * with a serial number (stored little-endian in EEPROM at 0x1DF8; 0 means none) and a name
 * (the answer to the name request; null or "" for none). *simId receives the device's id,
 * which is never reused. 87 for an unknown driver path or a product ID above 0xFFFF. */
TRAVIX_SIM_API uint32_t TRAVIX_SimAttach(uint32_t productId, uint32_t driverPath, uint64_t serialNumber,
                                         const char* name, uint32_t* simId);

/** Unplugs the device: it leaves enumeration, new opens fail, and every later transfer on a
 * handle still open fails with 1167 (ERROR_DEVICE_NOT_CONNECTED), as the real drivers do.
 * Its log stays readable until TRAVIX_SimReset. */
TRAVIX_SIM_API uint32_t TRAVIX_SimDetach(uint32_t simId);

/** Unplugs the device after it has received this many more transfers (0: at once). */
TRAVIX_SIM_API uint32_t TRAVIX_SimUnplugAfter(uint32_t simId, uint32_t transfers);

/** Detaches every device and clears every log and fault. Handles the library still holds keep
 * failing with 1167 until it closes them. */
TRAVIX_SIM_API uint32_t TRAVIX_SimReset(void);

/** The request log: the most recent 4096 transfers of the device, oldest first. */
TRAVIX_SIM_API uint32_t TRAVIX_SimLogCount(uint32_t simId, uint32_t* count);
/** One log entry. The data stage (what was sent, or what was returned) is copied to data:
 * *dataSize is the room on entry and the bytes of the data stage on return (122 when the room
 * is too small; data may be null with room 0 to learn the size). */
TRAVIX_SIM_API uint32_t TRAVIX_SimLogEntry(uint32_t simId, uint32_t entry, TTravixSimTransfer* transfer,
                                           uint8_t* data, uint32_t* dataSize);
/** Empties the device's request log. */
TRAVIX_SIM_API uint32_t TRAVIX_SimLogClear(uint32_t simId);
/** Switches the copying of data stages into the log on (1, the default) or off (0). */
TRAVIX_SIM_API uint32_t TRAVIX_SimLogCapture(uint32_t simId, uint32_t capture);

/** The next `count` transfers of the device fail with this system code; 0 makes them fail with
 * no code at all (the last error stays 0), as a driver sometimes does. */
TRAVIX_SIM_API uint32_t TRAVIX_SimFailNext(uint32_t simId, uint32_t count, uint32_t systemError);

/** Cuts every later answer to control requests with this request type and request code to at
 * most `length` bytes (0xFFFFFFFF stops cutting). The device descriptor is request type 0x80,
 * request 6. */
TRAVIX_SIM_API uint32_t TRAVIX_SimShortReply(uint32_t simId, uint8_t requestType, uint8_t request,
                                             uint32_t length);

/** Reads (write 0) or writes (write 1) `size` bytes of a memory area at `offset`.
 * 24 when the range runs past the area's end; 1349 when the product lacks the area. */
TRAVIX_SIM_API uint32_t TRAVIX_SimMemory(uint32_t simId, uint32_t area, uint32_t offset, void* buffer,
                                         uint32_t size, uint32_t write);

/** The number of device handles (files and WinUSB interfaces) open on the device now. */
TRAVIX_SIM_API uint32_t TRAVIX_SimOpenHandles(uint32_t simId, uint32_t* count);

/** The device's interface path, zero-terminated; *size: room on entry, bytes with the zero on
 * return (122 when the room is too small). */
TRAVIX_SIM_API uint32_t TRAVIX_SimDevicePath(uint32_t simId, char* path, uint32_t* size);

/** Bulk IN data: appends bytes to what an IN pipe (0x86 or 0x82) answers. A read takes up to its
 * size from the front, then what the device's own firmware produces (streams, acquisitions,
 * events). A read that finds nothing waits as set by TRAVIX_SimSetInWait (by default not at
 * all: it fails with 121, ERROR_SEM_TIMEOUT, as the driver reports a pipe on which nothing
 * arrives). A waiting read ends with 1167 on an unplug and 995 when its handle is closed.
 * 87 for a pipe that is not a bulk IN pipe of the device. */
TRAVIX_SIM_API uint32_t TRAVIX_SimBulkInPush(uint32_t simId, uint8_t pipeId, const void* data, uint32_t size);

/** The driver's time-out for a bulk IN read that finds nothing: 0 (the default) ends it at once
 * with 121; 0xFFFFFFFF waits until data comes, the device is unplugged or the handle closes;
 * otherwise at most this many milliseconds, then 121. */
TRAVIX_SIM_API uint32_t TRAVIX_SimSetInWait(uint32_t simId, uint32_t milliseconds);

/** Bulk OUT capture: moves up to *size bytes the device received on an OUT pipe (0x02), oldest
 * first, to data and removes them from the capture; *size: room on entry, bytes on return.
 * The capture keeps the most recent 16 MiB. 87 for a pipe that is not a bulk OUT pipe. */
TRAVIX_SIM_API uint32_t TRAVIX_SimBulkOutTake(uint32_t simId, uint8_t pipeId, void* data, uint32_t* size);

/** Makes the WinUSB path unavailable (0) or available (1, the default) to the library's next
 * binding of "WinUSB.dll"; the library binds once, when it loads. */
TRAVIX_SIM_API uint32_t TRAVIX_SimSetWinUsbAvailable(uint32_t available);

/* ---- The simulated devices' clock ---- */
/** \defgroup sim_clock The simulated devices' clock
 * Every simulated device keeps its time on one clock: paced streams and acquisitions, sample
 * rates, counter clocks, gate events and the driver's time-out of a bulk IN read
 * (TRAVIX_SimSetInWait). The library's own time-outs (ADC_ReadData's, a trigger's, a callback
 * thread's) stay on real time, as they would with hardware.
 *
 * The clock never goes back: a virtual clock starts where real time is, and real time resumes
 * where the virtual clock stopped (later readings are offset, never earlier).
 *
 * The virtual clock moves only when the simulated devices' readers are settled: no thread is
 * working inside a simulated bulk IN read, no read is due, and a reader that took data from a
 * stream that goes on is back for the next block (waited for up to one second of real time).
 * So what the devices do depends only on the clock and on the calls made, not on the speed of
 * the machine: the same calls give the same samples, the same FIFO overruns and the same
 * time-outs on every run. The application's own threads are not readers: what they do while a
 * free clock runs is not ordered with it.
 *
 * Mode changes are allowed at any time, also while streams run: waiting reads look at the new
 * clock at once. TRAVIX_SimReset returns to real time.
 * @{ */
#define TRAVIX_SIM_CLOCK_REAL 0u    /**< real time (the default) */
#define TRAVIX_SIM_CLOCK_STEPPED 1u /**< virtual: moves only by TRAVIX_SimClockAdvance */
#define TRAVIX_SIM_CLOCK_FREE 2u    /**< virtual, running free: whenever the readers are settled
                                       and one waits for a time, the clock jumps to the
                                       earliest such time; as fast as the host can, yet
                                       deterministic */

/** Puts the simulated devices on real time or on a virtual clock (TRAVIX_SIM_CLOCK_...).
 * 87 for an unknown mode. Any thread. */
TRAVIX_SIM_API uint32_t TRAVIX_SimClockVirtual(uint32_t Mode);

/** Moves the stepped clock by Nanoseconds and returns once the devices' readers have settled:
 * from deadline to deadline, letting every read that comes due run at its own time, as a host
 * that keeps up would see the time pass (a stream read block by block never overruns; one
 * nobody reads overruns its FIFO at the sample the clock says). 0 settles the readers without
 * moving the clock. Returns 1 (ERROR_INVALID_FUNCTION) unless the clock is
 * TRAVIX_SIM_CLOCK_STEPPED, 87 when the clock would overflow. Any thread; one call at a time
 * moves the clock, others wait for it. */
TRAVIX_SIM_API uint32_t TRAVIX_SimClockAdvance(uint64_t Nanoseconds);

/** The simulated devices' time in nanoseconds (monotonic; the origin has no meaning). 87 for a
 * null pointer. Any thread. */
TRAVIX_SIM_API uint32_t TRAVIX_SimClockNow(uint64_t* pNs);
/** @} */

/* ---- Simulated Digital I/O (dio) ---- */
/** \defgroup sim_dio Simulated digital I/O
 * The digital ports: TRAVIX_SIM_AREA_DIO_OUT holds the output latches (one byte per port),
 * TRAVIX_SIM_AREA_DIO_IN what drives the lines from outside. A line read answers the output
 * latch for driven lines (their direction bit set, their tristate bit clear) and the outside
 * level for the others. Direction and tristate bits each cover an equal share of the lines:
 * one bit per port, one per line, or a single bit for all, as the product has. @{ */

/** The digital stream as the device saw it. */
typedef struct TTravixSimDioStream {
  uint32_t starts;      /**< start requests received (0xBB output, 0xBC input) */
  uint32_t reading;     /**< 1 when the last start was for input */
  uint32_t clockBlocks; /**< clock blocks (0xBD) received */
  uint32_t clockFlags;  /**< byte 0 of the last block: bit 0 write clock off, bit 1 read clock off */
  uint16_t writeWord;   /**< the oscillator words as numbers: OCT << 12 | CODE << 2 */
  uint16_t readWord;    /**< the read oscillator's word */
  double writeHz;       /**< the frequencies the words select, 2078 * 2^OCT / (2 - CODE / 1024); */
  double readHz;        /**< 0 for a clock that is off */
} TTravixSimDioStream;

/** Reads the digital stream's state. 1349 for a product without a digital stream. */
TRAVIX_SIM_API uint32_t TRAVIX_SimDioStream(uint32_t simId, TTravixSimDioStream* stream);

/** What the input stream delivers on bulk IN 0x86, without delay: these bytes once (repeat 0;
 * reads then find nothing) or over and over (repeat 1). size 0 with repeat 1 restores the default:
 * 16-bit little-endian samples counting up from 0. Takes effect at once, also on products whose
 * stream is opened without a request. 1349 for a product without a digital stream. */
TRAVIX_SIM_API uint32_t TRAVIX_SimDioStreamInput(uint32_t simId, const void* data, uint32_t size,
                                                 uint32_t repeat);

/** Items of TRAVIX_SimDioExtended: what the extended digital commands last set. */
#define TRAVIX_SIM_DIO_TICK_VALUE 0u      /**< 2 bytes (none before the first): the tick command's value field */
#define TRAVIX_SIM_DIO_AUTOMAP_TABLE 1u   /**< 2 bytes per entry held, little-endian, oldest first */
#define TRAVIX_SIM_DIO_AUTOMAP_DIVISOR 2u /**< 1 byte */
#define TRAVIX_SIM_DIO_PWM_BLOCK 3u       /**< 18 bytes as received (none before the first) */
#define TRAVIX_SIM_DIO_LATCH_DIVISOR 4u   /**< 1 byte */
#define TRAVIX_SIM_DIO_DEBOUNCE_CONFIG 5u /**< the bytes last received, up to 1024 */
#define TRAVIX_SIM_DIO_LATCH_RECORD 6u    /**< 3 bytes per port: what request 0x14 answers next
                                             (writable); each answer re-arms it to zeros */
#define TRAVIX_SIM_DIO_DIRECTION 7u       /**< the direction mask held */
#define TRAVIX_SIM_DIO_TRISTATE 8u        /**< the tristate mask held */

/** Reads (write 0) or, for the latch record only, writes (write 1) an item. Reading: *size is the
 * room on entry and the item's size on return (122 when the room is too small). Writing: *size
 * must be the item's size (24 otherwise). 87 for an unknown item or a write to another item. */
TRAVIX_SIM_API uint32_t TRAVIX_SimDioExtended(uint32_t simId, uint32_t item, void* data, uint32_t* size,
                                              uint32_t write);

/** Reads (write 0) or writes (write 1) a word of the 32-bit word space behind request 0x50.
 * Words never written read 0. */
TRAVIX_SIM_API uint32_t TRAVIX_SimDioWord(uint32_t simId, uint32_t address, uint16_t* value, uint32_t write);

/** Reads (write 0) or writes (write 1) an SPI register: index = SPI address << 8 | register.
 * Registers never written read 0. 1349 for a product without the SPI port. */
TRAVIX_SIM_API uint32_t TRAVIX_SimDioSpi(uint32_t simId, uint16_t index, uint8_t* value, uint32_t write);
/** @} */
/* ---- end dio ---- */

/* ---- Simulated Counters (counter) ---- */
/** \defgroup sim_counter Simulated counters
 * Simulated 8254 counters count in time: counters 0 and 1 of each block count the product's
 * root clock, counter 2 counts the rising edges of counter 1's output. Counters are numbered
 * flat over the blocks (block * 3 + counter). 1349 for a product without counters; 87 for a
 * counter or gate the device lacks. @{ */

/** Holds a counter's clock (freeze 1): it reads the same, and makes no output edges, until let
 * go (freeze 0), when it goes on from there. A held counter 1 also holds its block's counter 2. */
TRAVIX_SIM_API uint32_t TRAVIX_SimCounterFreeze(uint32_t simId, uint32_t counter, uint32_t freeze);

/** A rising edge on a gate input (numbered as the counters): it starts the counter of that number
 * in mode 1 or 5 and restarts it in mode 2 or 3. While the device waits for gate events on this
 * gate (request 0x27), `value` is reported, two bytes low first, on pipe 0x82 when it is the
 * first gate and on pipe 0x86 when it is the second; reads of those pipes wait for events until
 * request 0x29 ends the waiting. *queued (may be null) receives bit 0 when the value was queued
 * for pipe 0x82, bit 1 for pipe 0x86, 0 when the device was not waiting for this gate. */
TRAVIX_SIM_API uint32_t TRAVIX_SimCounterGateEvent(uint32_t simId, uint32_t gate, uint16_t value, uint32_t* queued);
/** @} */
/* ---- end counter ---- */

/* ---- Simulated Analog input: configuration, scans, calibration (adc) ---- */
/** \defgroup sim_adc Simulated analog input
 * @{ */
/** Analog inputs. A channel (0 to 255) sees a voltage, turned into counts through the range
 * code of its range byte at each conversion (the default: 0 V); or constant counts; or an exact
 * sequence of counts (1 to 65536 of them) that its conversions take in turn, starting again after
 * the last. Immediate channels span 0 to 5 V. Signals stay until changed or the device is
 * detached. 87 for a channel above 255 or an empty or null sequence; 1349 for a device
 * without analog inputs. */
TRAVIX_SIM_API uint32_t TRAVIX_SimAdcSetVolts(uint32_t simId, uint32_t channel, double volts);
/** \copydoc TRAVIX_SimAdcSetVolts */
TRAVIX_SIM_API uint32_t TRAVIX_SimAdcSetCounts(uint32_t simId, uint32_t channel, uint16_t counts);
/** \copydoc TRAVIX_SimAdcSetVolts */
TRAVIX_SIM_API uint32_t TRAVIX_SimAdcSetSequence(uint32_t simId, uint32_t channel, const uint16_t* counts,
                                                 uint32_t count);
/** The raw counts of an internal source, named by the calibration-mode byte that selects it:
 * 1 ground and 3 reference on a unipolar range, 5 ground and 7 reference on a bipolar one
 * (defaults 0, 62259, 32768, 63898). 87 for any other mode. */
TRAVIX_SIM_API uint32_t TRAVIX_SimAdcSetInternal(uint32_t simId, uint8_t calMode, uint16_t counts);
/** An external trigger: starts the acquisition that waits for its start when the trigger byte's
 * bits 0 and 1 are not both clear. 0 when it started one; 38 when none was waiting for it. */
TRAVIX_SIM_API uint32_t TRAVIX_SimAdcTrigger(uint32_t simId);
/** Paces the acquisitions that later acquire requests start, in samples per second; 0 (the
 * default) makes all samples ready at the start. 87 for a negative or non-finite rate. */
TRAVIX_SIM_API uint32_t TRAVIX_SimAdcSetSampleRate(uint32_t simId, double samplesPerSecond);
/** The most bytes the device takes from one bulk OUT transfer (0xFFFFFFFF, the default: all);
 * the transfer reports what was taken. */
TRAVIX_SIM_API uint32_t TRAVIX_SimSetOutAccept(uint32_t simId, uint32_t bytes);
/** @} */
/* ---- end adc ---- */

/* ---- Simulated Analog input: bulk acquisition and fast scans (adcbulk) ---- */
/** \defgroup sim_adcbulk Simulated fast scans
 * @{ */
/** *mode: the device's fast-scan mode as the switch request (0xD4) last set it, 0 off or 1 on
 * (0 at attach). 2 for an unknown device, 87 for a null mode. */
TRAVIX_SIM_API uint32_t TRAVIX_SimAdcFastScanMode(uint32_t simId, uint32_t* mode);
/** @} */
/* ---- end adcbulk ---- */

/* ---- Simulated Analog input: streaming and ring (adcstream) ---- */
/** \defgroup sim_adcstream Simulated analog input streaming
 * @{ */

/** Continuous acquisition of devices with the block-driven ADC: request 0xBC with 07 00 00 01
 * or 0xC5 (divisors A and B of counters 1 and 2) starts it, 0xBC with 02 00 02 00 stops it,
 * and the 0xBC in-read answers the bytes the device still holds (4 bytes, little-endian). The
 * samples come on bulk IN pipe 0x86 after any bytes pushed there. Unless a pattern is set,
 * sample k of a run (counting from 0 at its start, lost ones included) carries k mod 65535, so
 * a reader can prove that nothing was lost, doubled or reordered (whole buffers lost always
 * show, as 65535 shares no factor with a power of two). A paced device has a FIFO of 1 MiB;
 * samples it cannot hold are lost (counted in samplesDropped). */
#define TRAVIX_SIM_STREAM_UNPACED 0u /**< as fast as the host reads (the default) */
#define TRAVIX_SIM_STREAM_PACED 1u   /**< in real time: the clocked start at RootClock / (A x B)
                                        scans per second, a scan being the channels and
                                        conversions of the ADC configuration block; the plain
                                        start at the rate given */
#define TRAVIX_SIM_STREAM_SILENT 2u  /**< the device makes no samples: only pushed bytes come */

/** How the device makes samples from its next start on. samplesPerSecond: the plain start's rate
 * when paced (above 0); otherwise not looked at. 87 for an unknown mode or a paced rate that is
 * not above 0; 1349 for a device without the block-driven ADC. */
TRAVIX_SIM_API uint32_t TRAVIX_SimAdcStreamMode(uint32_t simId, uint32_t mode, double samplesPerSecond);

/** Samples the device sends in turn instead of the running sample number, from its next start
 * on; count 0 goes back to the running number. 87 for a null pointer with a count. */
TRAVIX_SIM_API uint32_t TRAVIX_SimAdcStreamPattern(uint32_t simId, const uint16_t* samples, uint32_t count);

/** What the device's continuous acquisition has done since its last start. */
typedef struct TTravixSimAdcStream {
  uint32_t running;        /**< 1 between a start and the stop */
  uint32_t clocked;        /**< 1 when the last start was 0xC5 */
  uint16_t divisorA;       /**< the divisors of that start */
  uint16_t divisorB;       /**< and divisor B */
  uint32_t starts;         /**< start requests received since attach */
  double rate;             /**< samples per second in force; 0 unpaced */
  uint64_t samplesSent;    /**< samples read by the host */
  uint64_t samplesDropped; /**< samples lost to a full FIFO */
  uint64_t heldBytes;      /**< bytes in the FIFO (after the stop: still to be read) */
} TTravixSimAdcStream;

/** Reads what the device's continuous acquisition has done since its last start. */
TRAVIX_SIM_API uint32_t TRAVIX_SimAdcStreamStatus(uint32_t simId, TTravixSimAdcStream* status);

/** @} */
/* ---- end adcstream ---- */

/* ---- Simulated Analog output (dac) ---- */
/** \defgroup sim_dac Simulated analog output
 * @{ */
/** What a simulated analog output device has received. The channels' outputs themselves are the
 * memory area TRAVIX_SIM_AREA_DAC_OUT: immediate writes (through the channel's flash
 * calibration table when one is programmed), the last point a streaming DAC has received once
 * its output clock runs, or the last sample of the digital stream on products whose DAC hangs
 * off it. */
typedef struct TTravixSimDacState {
  uint32_t rangeCode;     /**< last board range code (request 0xB7) */
  uint32_t rangeWrites;   /**< board range requests (0xB7 out) taken */
  uint16_t divisor;       /**< sample clock divisor of 12 MHz (request 0xB2), 0 before any */
  uint8_t  clockRunning;  /**< output clock started (0xB0 value 1) since the last reset (0xB0 0x80) */
  uint8_t  interlock;     /**< 0xB0 value 0x20 on, 0 off */
  uint64_t words;         /**< sample words received on bulk 0x02 since the last reset or 0xB1 */
  uint64_t points;        /**< of them with bit 13 (end of point) */
  uint64_t frames;        /**< with bit 14 (end of frame) */
  uint64_t streamEnds;    /**< with bit 15 (end of stream) */
} TTravixSimDacState;

/** Reads the state above. 87 for a null pointer; 1349 for a product without a DAC stream,
 * board range or immediate DAC. */
TRAVIX_SIM_API uint32_t TRAVIX_SimDacState(uint32_t simId, TTravixSimDacState* state);

/** The two bytes a product that drives its DAC through the digital stream answers to its range
 * query (request 0xB7 in); both 0 at attach. 1349 for other products. */
TRAVIX_SIM_API uint32_t TRAVIX_SimDacSetRangeSetting(uint32_t simId, uint8_t first, uint8_t second);
/** @} */
/* ---- end dac ---- */

/* ---- Simulated FIFO, reset, power-on defaults, ZRT, firmware loading (auxiliary) ---- */
/** \defgroup sim_auxiliary Simulated firmware loading and processor
 * @{ */

/** A device waiting for firmware (TRAVIX_SIM_PATH_LOADER) whose processor is let run (0 written
 * to 0xE600 after a hold) with an image in its memory re-enumerates, as a real one does: the
 * loader is unplugged (its log stays readable; handles on it fail with 1167) and a new device
 * appears under a new simId as the product with firmware (the product ID with bit 15 set),
 * with the loader's EEPROM, flash and memory (TRAVIX_SIM_AREA_LOADER: the image it runs).
 * TRAVIX_SimLoaderTarget sets the driver path it comes back on (TRAVIX_SIM_PATH_CYUSB, the
 * default, or TRAVIX_SIM_PATH_WINUSB); 87 for another path or a device that is no loader. */
TRAVIX_SIM_API uint32_t TRAVIX_SimLoaderTarget(uint32_t simId, uint32_t driverPath);
/** *loadedId: the simId a loader came back as, 0 while it has not. */
TRAVIX_SIM_API uint32_t TRAVIX_SimLoadedAs(uint32_t simId, uint32_t* loadedId);

/** The device's processor: *held 1 while its CPU control register (0xE600) holds it in reset,
 * *restarts the times it was let run again after a hold. Either pointer may be null. */
TRAVIX_SIM_API uint32_t TRAVIX_SimCpuState(uint32_t simId, uint32_t* held, uint32_t* restarts);

/** @} */
/* ---- end auxiliary ---- */

/* ---- Recordings replayed as simulated devices ---- */
/** \defgroup sim_replay Replaying a recording
 * A recording (TRAVIX_RecordStart, TRAVIX_RECORD, travix --record) replayed as the devices it
 * recorded, for a fault seen on someone else's bench. Each device of the recording is plugged in
 * and out as the recording says (a loader that re-enumerates comes back as the device with
 * firmware), under its recorded product ID, driver path and interface path, and answers every
 * transfer with the recorded result and data. Requests are matched to the recording per device
 * and endpoint in the recorded order, so transfers in flight together and several threads
 * replay as recorded; control requests match on the setup packet and the data sent (among the
 * next 16 recorded ones, as threads interleave them), bulk reads on the endpoint and size, bulk
 * writes on the endpoint, size and data. The first request that matches nothing ends the
 * replay: it and every later request fail with 121 (ERROR_SEM_TIMEOUT: the device stopped
 * answering), and TRAVIX_SimReplayStatus says what was expected instead. No answer is made up:
 * a transfer whose completion the recording lacks fails with 121 as well. Waits are bounded:
 * an answer never waits more than 10 s past its recorded time for the requests recorded ahead of
 * it, and a close of the handle, an abort of the pipe or a detach sends it at once.
 * The file is read as the replay goes, never loaded whole (at most 256 MiB read ahead).
 * TRAVIX_SimDetach and TRAVIX_SimReset detach replayed devices as any other.
 * @{ */

/** Flag of TRAVIX_SimAttachReplay: answer as fast as possible. By default every answer comes as
 * recorded: not before its recorded time since the first request (a stream keeps its rate) nor
 * sooner after its request than it took (a slow answer stays slow). In both cases an answer
 * waits for the requests recorded before it (one of them, a stop or an abort, may be what
 * ended it). The recorded times are the simulators' clock: on the stepped clock
 * (TRAVIX_SimClockVirtual) an answer waits until the application has advanced the clock past
 * its time; on the free-running clock answers come as fast as possible. */
#define TRAVIX_REPLAY_FAST 1u

/** Plugs in the devices a recording starts with (a pcap file as TRAVIX_RecordStart writes it)
 * and replays it. *pSimId: the id of the first of them; a device the recording plugs in later
 * gets its own id then. Any thread.
 * Codes: 0; 87 for a null or empty path, a null pSimId or an unknown flag; the file's open
 * error (2, 3, 5, ...); 38 (ERROR_HANDLE_EOF) for a file of 0 bytes or no packet; 50
 * (ERROR_NOT_SUPPORTED) for a file that is no usbmon pcap capture (another link type, pcapng)
 * or a capture of another device (no device of this library in it); 13 (ERROR_INVALID_DATA)
 * when the first packet is cut short or damaged. Damage further on is found as the replay
 * reaches it and ends it as a divergence. */
TRAVIX_SIM_API uint32_t TRAVIX_SimAttachReplay(const char* Path, uint32_t Flags, uint32_t* pSimId);

/** Replay states of TRAVIX_SimReplayStatus. */
#define TRAVIX_REPLAY_RUNNING 0u
#define TRAVIX_REPLAY_DIVERGED 1u  /**< a request matched nothing; every later one fails with 121 */
#define TRAVIX_REPLAY_FINISHED 2u  /**< every recorded transfer has been answered */

/** How a replay goes, for any device of it. Each pointer may be null. *pState: a
 * TRAVIX_REPLAY_... state; *pMatched: the transfers answered from the recording so far;
 * *pExpectedRecord: after a divergence, the packet number (from 1, as Wireshark numbers them)
 * of the record the request should have been, 0 when the recording had nothing more for it;
 * pText: after a divergence a short text, zero-terminated, of what was expected and what came
 * ("expected control C0 A3 value 0000 index 0000 length 3, got control C0 A2 ..."), otherwise
 * "". *pTextSize: the room on entry, the bytes written with the zero on return; 122 when the
 * room is too small (*pTextSize is then the size needed; pText may be null with room 0 to learn it).
 * Codes: 0; 2 for no such device; 50 for a device that replays no recording. Any thread. */
TRAVIX_SIM_API uint32_t TRAVIX_SimReplayStatus(uint32_t SimId, uint32_t* pState, uint64_t* pMatched,
                                               uint64_t* pExpectedRecord, char* pText, uint32_t* pTextSize);

/** @} */
/* ---- end replay ---- */

#ifdef __cplusplus
}
#endif

#endif /**< TRAVIX_TRAVIX_SIM_H */
