/* Loads firmware into every device waiting for it, from a firmware list: lines "PID=FILE.hex"
 * (product ID in hex, an Intel HEX image per product; ";" starts a comment).
 *
 * Usage: firmware_load LIST_FILE      load the devices plugged in
 *        firmware_load [--simulate]   a simulated device waiting for firmware (product 0x0040)
 *                                     is loaded from a one-line list with a tiny image
 *        firmware_load --replay RECORDING   the same, a recording of it answering */
#define _POSIX_C_SOURCE 200809L /* mkstemp */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <travix/travix.h>
#include <travix/travix_sim.h>

/* Reads a whole (small) text file into list; 0 on success. */
static int read_list(const char *path, char *list, size_t room)
{
    FILE *file = fopen(path, "r");
    if (!file) return -1;
    size_t size = fread(list, 1, room - 1, file);
    list[size] = '\0';
    return fclose(file) == 0 && size < room - 1 ? 0 : -1;
}

/* Plugs in a device waiting for firmware (or, with replay, the recording of one) and writes a
 * list naming a tiny image for it. */
static int simulate(char *list, size_t room, char *image, const char *replay)
{
    static const char hex[] = ":0300000002AB123E\n:00000001FF\n"; /* a jump, then the end */
    uint32_t sim;
    int fd = mkstemp(image);
    if (fd < 0 || write(fd, hex, sizeof hex - 1) != (ssize_t)(sizeof hex - 1) || close(fd) != 0) return -1;
    if (replay ? TRAVIX_SimAttachReplay(replay, 0, &sim) != 0
               : TRAVIX_SimAttach(0x0040, TRAVIX_SIM_PATH_LOADER, 0, NULL, &sim) != 0)
        return -1;
    /* Bit 15 of the product ID is ignored: 8040 names the loader 0x0040 and its product 0x8040. */
    snprintf(list, room, "; product 0x8040\n8040=%s\n", image);
    return 0;
}

int main(int argc, char **argv)
{
    char list[4096];
    char image[] = "/tmp/travix-example-XXXXXX";
    const char *replay = argc > 2 && strcmp(argv[1], "--replay") == 0 ? argv[2] : NULL;
    int simulated = argc < 2 || strcmp(argv[1], "--simulate") == 0 || replay;
    if (simulated ? simulate(list, sizeof list, image, replay) : read_list(argv[1], list, sizeof list)) {
        perror(simulated ? "simulated device" : argv[1]);
        return 1;
    }

    uint32_t loaded = TRAVIX_UploadD15LoFirmwaresByPID(list);
    uint32_t error = TRAVIX_GetLastError();
    if (simulated) unlink(image);
    printf("%u device(s) loaded\n", loaded);
    if (error != 0) return fprintf(stderr, "loading ended early: error %u\n", error), 1;

    /* A loaded device leaves the loader and comes back as the product with firmware. */
    uint32_t mask = GetDevices();
    for (uint32_t slot = 0; slot < TRAVIX_DEVICE_SLOT_COUNT; slot++) {
        uint32_t pid = 0, name_size = 0;
        if ((mask & (1u << slot)) && QueryDeviceInfo(slot, &pid, &name_size, NULL, NULL, NULL) == 0)
            printf("slot %u: product 0x%04X\n", slot, pid);
    }
    return loaded > 0 ? 0 : 1;
}
