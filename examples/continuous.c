/* Streams channels 0 to 3 for a second at 100000 scans per second to a callback that counts
 * the samples and, on a simulated device, checks the running sample number it sends
 * (sample k of the run carries k mod 65535), so that nothing was lost, doubled or reordered.
 *
 * Usage: continuous [--simulate] [--replay RECORDING]
 * With --simulate, or when no device is plugged in, a simulated 0x8040 stands in, paced in
 * real time. */
#define _POSIX_C_SOURCE 200809L /* nanosleep */
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <travix/travix.h>
#include <travix/travix_sim.h>

#define SERIAL 0x5EED0005u

/* Written by the callback, which runs on the library's callback thread one call at a time;
 * read by main once ADC_BulkContinuousEnd has ended that thread. */
static struct {
    uint64_t samples, gaps;
    int check, finals;
} seen;

static void on_buffer(uint16_t *pBuf, uint32_t BufSize, uint32_t Flags, uint32_t Context)
{
    (void)Context;
    if (Flags & TRAVIX_CONT_FINAL) { /* the last call: no data */
        seen.finals++;
        return;
    }
    for (uint32_t i = 0; i < BufSize / 2; i++, seen.samples++)
        if (seen.check && pBuf[i] != seen.samples % 65535) seen.gaps++;
}

/* --replay RECORDING: a recording made with TRAVIX_RECORD replayed as the device. */
static const char *replay_file(int argc, char **argv)
{
    return argc > 2 && strcmp(argv[1], "--replay") == 0 ? argv[2] : NULL;
}

static uint32_t find_device(int simulate, const char *replay, uint32_t *sim)
{
    *sim = 0;
    if (replay) { /* a recording answers in place of the device (travix_sim.h) */
        if (TRAVIX_SimAttachReplay(replay, 0, sim) != 0) return 0xFFFFFFFFu;
        GetDevices();
        return GetDeviceBySerialNumber(SERIAL);
    }
    if (!simulate && GetDevices() != 0) return TRAVIX_DEVICE_INDEX_FIRST;
    if (TRAVIX_SimAttach(0x8040, TRAVIX_SIM_PATH_WINUSB, SERIAL, "Example ADC", sim) != 0 ||
        TRAVIX_SimAdcStreamMode(*sim, TRAVIX_SIM_STREAM_PACED, 400000) != 0) /* in real time */
        return 0xFFFFFFFFu;
    GetDevices();
    return GetDeviceBySerialNumber(SERIAL);
}

int main(int argc, char **argv)
{
    uint32_t sim;
    uint32_t device = find_device(argc > 1 && strcmp(argv[1], "--simulate") == 0, replay_file(argc, argv), &sim);
    if (device == 0xFFFFFFFFu) return fprintf(stderr, "no device\n"), 1;
    seen.check = sim != 0;

    double hz = 100000; /* scans per second; the rate the counters make is written back */
    uint32_t code = ADC_SetScanLimits(device, 0, 3);
    if (code == 0) code = ADC_SetOversample(device, 0);
    if (code == 0) code = ADC_BulkContinuousCallbackStartClocked(device, 64 * 1024, 8, 0, on_buffer, &hz);
    if (code != 0) return fprintf(stderr, "start: error %u\n", code), 1;

    struct timespec second = {1, 0};
    nanosleep(&second, NULL);

    uint32_t io_status = 0;
    code = ADC_BulkContinuousEnd(device, &io_status); /* joins the callback thread */
    printf("%llu samples at %.1f scans/s, %llu out of sequence, final calls %d, status %u\n",
           (unsigned long long)seen.samples, hz, (unsigned long long)seen.gaps, seen.finals, io_status);
    return code == 0 && io_status == 0 && seen.samples > 0 && seen.gaps == 0 && seen.finals == 1 ? 0 : 1;
}
