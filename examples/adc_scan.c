/* Reads one scan of analog inputs 0 to 7 in volts on the -10 to +10 V range.
 *
 * Usage: adc_scan [--simulate] [--replay RECORDING]
 * With --simulate, or when no device is plugged in, a simulated 0x8040 stands in, its inputs
 * set to known voltages, and the scan is checked against them. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <travix/travix.h>
#include <travix/travix_sim.h>

#define CHANNELS 8
#define SERIAL 0x5EED0003u

static double simulated_volts(uint32_t channel) { return -7.0 + 2.0 * channel; }

/* --replay RECORDING: a recording made with TRAVIX_RECORD replayed as the device. */
static const char *replay_file(int argc, char **argv)
{
    return argc > 2 && strcmp(argv[1], "--replay") == 0 ? argv[2] : NULL;
}

/* The device to use: the first one plugged in, or a simulated one (*sim non-zero). */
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
    for (uint32_t c = 0; c < CHANNELS; c++) TRAVIX_SimAdcSetVolts(*sim, c, simulated_volts(c));
    GetDevices(); /* finds the device just plugged in */
    return GetDeviceBySerialNumber(SERIAL);
}

static int failed(const char *what, uint32_t code)
{
    char text[160];
    uint32_t size = sizeof text;
    TRAVIX_GetErrorText(code, text, &size);
    fprintf(stderr, "%s: %s\n", what, text);
    return 1;
}

int main(int argc, char **argv)
{
    uint32_t sim;
    uint32_t device = find_device(argc > 1 && strcmp(argv[1], "--simulate") == 0, replay_file(argc, argv), &sim);
    if (device == 0xFFFFFFFFu) {
        fprintf(stderr, "no device\n");
        return 1;
    }

    uint8_t codes[16];
    memset(codes, 1, sizeof codes); /* range code 1: bipolar, -10 to +10 V */
    uint32_t code = ADC_RangeAll(device, codes, 0);
    if (code == 0) code = ADC_SetScanLimits(device, 0, CHANNELS - 1);
    if (code != 0) return failed("configure", code);

    double volts[CHANNELS]; /* indexed by channel number, up to the last channel scanned */
    code = ADC_GetScanV(device, volts);
    if (code != 0) return failed("scan", code);

    int wrong = 0;
    for (uint32_t c = 0; c < CHANNELS; c++) {
        printf("channel %u: %+8.4f V\n", c, volts[c]);
        if (sim && fabs(volts[c] - simulated_volts(c)) > 0.01) wrong++; /* 0.3 mV a count */
    }
    if (wrong) fprintf(stderr, "%d channel(s) differ from the simulated inputs\n", wrong);
    return wrong ? 1 : 0;
}
