/* Streams a 100 Hz sine wave, 12-bit, on DAC channel 0 for half a second at 50000 samples per
 * second through a DAC output stream.
 *
 * Usage: dac_sine [--simulate] [--replay RECORDING]
 * With --simulate, or when no device is plugged in, a simulated 0x4001 stands in and the
 * samples it received are counted. */
#define _POSIX_C_SOURCE 200809L /* nanosleep */
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <travix/travix.h>
#include <travix/travix_sim.h>

#define SERIAL 0x5EED0006u
#define FRAME_POINTS 1000
#define QUEUE_FULL 21 /* DACOutputFrame: the stream's queue is full, try again */

/* --replay RECORDING: a recording made with TRAVIX_RECORD replayed as the device. */
static const char *replay_file(int argc, char **argv)
{
    return argc > 2 && strcmp(argv[1], "--replay") == 0 ? argv[2] : NULL;
}

static uint32_t find_device(int simulate, const char *replay, uint32_t *sim)
{
    *sim = 0;
    if (replay) { /* a recording answers in place of the device (travix_sim.h) */
        uint32_t replayed; /* no simulated DAC state to check: *sim stays 0 */
        if (TRAVIX_SimAttachReplay(replay, 0, &replayed) != 0) return 0xFFFFFFFFu;
        GetDevices();
        return GetDeviceBySerialNumber(SERIAL);
    }
    if (!simulate && GetDevices() != 0) return TRAVIX_DEVICE_INDEX_FIRST;
    if (TRAVIX_SimAttach(0x4001, TRAVIX_SIM_PATH_WINUSB, SERIAL, "Example DAC", sim) != 0) return 0xFFFFFFFFu;
    GetDevices();
    return GetDeviceBySerialNumber(SERIAL);
}

int main(int argc, char **argv)
{
    uint32_t sim;
    uint32_t device = find_device(argc > 1 && strcmp(argv[1], "--simulate") == 0, replay_file(argc, argv), &sim);
    if (device == 0xFFFFFFFFu) return fprintf(stderr, "no device\n"), 1;

    double rate = 50000; /* the rate the device makes is written back */
    uint32_t code = DACOutputOpen(device, &rate);
    if (code != 0) return fprintf(stderr, "open: error %u\n", code), 1;
    code = DACOutputSetCount(device, 1); /* one channel a point */

    const double pi = 3.14159265358979323846;
    uint32_t total = (uint32_t)(rate / 2);
    uint16_t frame[FRAME_POINTS];
    for (uint32_t done = 0; code == 0 && done < total;) {
        uint32_t points = total - done < FRAME_POINTS ? total - done : FRAME_POINTS;
        for (uint32_t i = 0; i < points; i++)
            frame[i] = (uint16_t)lround(2048 + 2047 * sin(2 * pi * 100 * (done + i) / rate));
        code = DACOutputFrame(device, points, frame);
        if (code == QUEUE_FULL) { /* the worker is behind: wait a little */
            struct timespec pause = {0, 1000 * 1000};
            nanosleep(&pause, NULL);
            code = 0;
            continue;
        }
        done += points;
    }
    /* A stream too short to start by itself starts here (183: it runs already). */
    uint32_t start = code == 0 ? DACOutputStart(device) : 0;
    if (start != 0 && start != 183) code = start;
    uint32_t closed = DACOutputClose(device, 1); /* marks the end, waits for the worker */
    if (code != 0 || closed != 0) return fprintf(stderr, "stream: error %u, close %u\n", code, closed), 1;
    printf("%u samples of a 100 Hz sine at %.1f samples/s\n", total, rate);

    if (sim) {
        TTravixSimDacState state;
        if (TRAVIX_SimDacState(sim, &state) != 0 || state.words < total || !state.clockRunning)
            return fprintf(stderr, "the simulated DAC did not get the stream\n"), 1;
        fprintf(stderr, "the simulated DAC received %llu sample words\n", (unsigned long long)state.words);
    }
    return 0;
}
