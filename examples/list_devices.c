/* Lists the devices the library finds: slot, product ID, name, serial number, digital I/O
 * bytes and counter blocks.
 *
 * Usage: list_devices [--simulate] [--replay RECORDING]
 * With --simulate, or when no device is plugged in, two simulated devices stand in. */
#include <stdio.h>
#include <string.h>

#include <travix/travix.h>
#include <travix/travix_sim.h>

/* Plugs in two simulated devices, one on each driver path; the library finds them on its next
 * enumeration (GetDevices). */
static int simulate_devices(void)
{
    uint32_t sim;
    if (TRAVIX_SimAttach(0x8040, TRAVIX_SIM_PATH_WINUSB, 0x5EED0001u, "Example ADC", &sim) != 0 ||
        TRAVIX_SimAttach(0x8001, TRAVIX_SIM_PATH_CYUSB, 0x5EED0002u, "Example DIO", &sim) != 0)
        return -1;
    return 0;
}

int main(int argc, char **argv)
{
    int simulate = argc > 1 && strcmp(argv[1], "--simulate") == 0;
    int replay = argc > 2 && strcmp(argv[1], "--replay") == 0;
    uint32_t sim;
    /* --replay: a recording made with TRAVIX_RECORD replayed as the devices it recorded */
    if (replay && TRAVIX_SimAttachReplay(argv[2], 0, &sim) != 0) return fprintf(stderr, "cannot replay %s\n", argv[2]), 1;
    uint32_t mask = simulate ? 0 : GetDevices();
    if (mask == 0 && !replay) {
        if (simulate_devices() != 0) return 1;
        mask = GetDevices();
    }

    printf("slot  product  name                  serial number     DIO bytes  counter blocks\n");
    int shown = 0;
    for (uint32_t slot = 0; slot < TRAVIX_DEVICE_SLOT_COUNT; slot++) {
        if (!(mask & (1u << slot))) continue;
        char name[64];
        uint32_t pid = 0, dio = 0, counters = 0;
        uint32_t name_size = sizeof name - 1; /* room for the text; the zero is ours */
        uint32_t code = QueryDeviceInfo(slot, &pid, &name_size, name, &dio, &counters);
        if (code != 0) {
            char text[160];
            uint32_t text_size = sizeof text;
            TRAVIX_GetErrorText(code, text, &text_size);
            fprintf(stderr, "slot %u: %s\n", slot, text);
            return 1;
        }
        name[name_size < sizeof name - 1 ? name_size : sizeof name - 1] = '\0';

        uint64_t serial = 0;
        char serial_text[24] = "none"; /* a device without a serial number answers 50 */
        if (GetDeviceSerialNumber(slot, &serial) == 0)
            snprintf(serial_text, sizeof serial_text, "%016llX", (unsigned long long)serial);
        printf("%4u  0x%04X   %-20s  %-16s  %9u  %14u\n", slot, pid, name, serial_text, dio, counters);
        shown++;
    }
    return shown > 0 ? 0 : 1;
}
