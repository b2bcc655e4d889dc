#define _POSIX_C_SOURCE 200809L /* nanosleep */
/* Runs a bulk acquisition of channels 0 to 3 in the background, polls it to the end and
 * writes the samples (little-endian 16-bit counts, channel 0 first) to a file.
 *
 * Usage: bulk_acquire [--simulate] [--replay RECORDING] [FILE]      (FILE: samples.bin)
 * With --simulate, or when no device is plugged in, a simulated 0x8040 stands in, each input
 * at its own count, and the file's samples are checked against them. */
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <travix/travix.h>
#include <travix/travix_sim.h>

#define SCANS 25000
#define CHANNELS 4
#define SERIAL 0x5EED0004u

static uint16_t samples[SCANS * CHANNELS];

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
    if (TRAVIX_SimAttach(0x8040, TRAVIX_SIM_PATH_WINUSB, SERIAL, "Example ADC", sim) != 0) return 0xFFFFFFFFu;
    for (uint16_t c = 0; c < CHANNELS; c++) TRAVIX_SimAdcSetCounts(*sim, c, (uint16_t)(1000 + c));
    GetDevices();
    return GetDeviceBySerialNumber(SERIAL);
}

static int failed(const char *what, uint32_t code)
{
    fprintf(stderr, "%s: error %u\n", what, code);
    return 1;
}

int main(int argc, char **argv)
{
    int simulate = argc > 1 && strcmp(argv[1], "--simulate") == 0;
    int skip = replay_file(argc, argv) ? 2 : simulate;
    const char *path = argc > 1 + skip ? argv[1 + skip] : "samples.bin";
    uint32_t sim;
    uint32_t device = find_device(simulate, replay_file(argc, argv), &sim);
    if (device == 0xFFFFFFFFu) return failed("no device", 2);

    /* Channels 0-3, each converted once a scan; trigger byte 0: the start request starts it. */
    uint32_t code = ADC_SetScanLimits(device, 0, CHANNELS - 1);
    if (code == 0) code = ADC_SetOversample(device, 0);
    if (code == 0) code = ADC_ADMode(device, 0, 0);
    if (code == 0) code = ADC_BulkAcquire(device, sizeof samples, samples);
    if (code == 0) code = GenericVendorWrite(device, 0xBF, 0, 0, 0, NULL); /* start converting */
    if (code != 0) return failed("start", code);

    uint32_t left = sizeof samples;
    while (left > 0) { /* the worker fills samples[] meanwhile; read it once nothing is left */
        code = ADC_BulkPoll(device, &left);
        if (code != 0) return failed("poll", code);
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }

    FILE *file = fopen(path, "wb");
    if (!file || fwrite(samples, 1, sizeof samples, file) != sizeof samples || fclose(file) != 0) {
        perror(path);
        return 1;
    }
    printf("%u scans of %u channels written to %s\n", SCANS, CHANNELS, path);

    if (sim) {
        for (uint32_t i = 0; i < SCANS * CHANNELS; i++)
            if (samples[i] != 1000 + i % CHANNELS) return failed("sample differs from the simulated input", i);
    }
    return 0;
}
