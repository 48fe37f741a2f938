/* Planted faults of a GP2X program with the display and the blitter, whose
 * registers it reaches through /dev/mem as a GP2X program does; each must
 * fail the program:
 *
 *     display_faults blit-outside     a fill below the upper memory, in the
 *                                     kernel's memory, where the device's
 *                                     blitter would write
 *     display_faults sleepy-wait      a wait for the sync pulse that sleeps
 *                                     between its reads: on Linux 2.4 the
 *                                     shortest sleep lasts a tick or two
 *                                     (10-20 ms), the pulse about 0.2 ms, so
 *                                     most pulses pass unseen
 *     display_faults no-wait          frames presented without a wait for
 *                                     the pulse, during the scan-out
 *     display_faults level-wait       a wait for the bit rather than for its
 *                                     rise: two frames in one pulse
 *     display_faults draw-on-shown    a frame drawn on after it is presented,
 *                                     while it is on the screen
 *
 * Every mode but the first presents a few frames, the two frame buffers in
 * turn. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

enum { STATUS = 0x1182, SYNC_BIT = 0x10, SHOWN_LOW = 0x2912, SHOWN_HIGH = 0x2914, FRAMES = 6, POLLS = 100 };
static const uint32_t kBuffers[2] = {0x03101000, 0x03381000};

static int memory;
static volatile uint16_t* display;

static void* map(uint32_t physical, uint32_t size) {
    void* block = mmap(0, size, PROT_READ | PROT_WRITE, MAP_SHARED, memory, physical);
    if (block == MAP_FAILED) {
        fprintf(stderr, "display_faults: cannot map 0x%08x\n", (unsigned)physical);
        _exit(1);
    }
    return block;
}

static int in_pulse(void) { return (display[STATUS / 2] & SYNC_BIT) != 0; }

static void pause_ms(long ms) {
    struct timespec pause = {0, ms * 1000 * 1000};
    nanosleep(&pause, 0);
}

static void spin_ms(long ms) {
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    do {
        clock_gettime(CLOCK_MONOTONIC, &now);
    } while ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 < ms);
}

/* As the engine waits: the pulse's end, then its start; the sleepy wait
 * gives up after a while. */
static void wait_for_pulse(int sleepy, int level) {
    while (!level && in_pulse()) {
    }
    for (int polls = 0; !in_pulse() && !(sleepy && polls == POLLS); polls++)
        if (sleepy) pause_ms(1);
}

static void present(uint32_t address) {
    display[SHOWN_LOW / 2] = (uint16_t)address;
    display[SHOWN_HIGH / 2] = (uint16_t)(address >> 16);
}

static int blit_outside(void) {
    volatile uint32_t* blitter = map(0xE0020000, 4096);
    blitter[0x00 / 4] = 0x20;        /* destination control: plain */
    blitter[0x04 / 4] = 0x01000000;  /* 16 MiB: the kernel's memory */
    blitter[0x08 / 4] = 640;         /* stride */
    blitter[0x24 / 4] = 0xF81F;      /* foreground */
    blitter[0x2C / 4] = 4 | 1 << 16; /* 4 x 1 */
    blitter[0x30 / 4] = 0x7F0;       /* fill */
    blitter[0x34 / 4] = 1;           /* start */
    while (blitter[0x34 / 4] & 1) {
    }
    return 0;
}

int main(int argc, char** argv) {
    const char* mode = argc == 2 ? argv[1] : "";
    memory = open("/dev/mem", O_RDWR);
    if (memory < 0) {
        perror("display_faults: /dev/mem");
        return 1;
    }
    if (strcmp(mode, "blit-outside") == 0) return blit_outside();
    display = map(0xC0000000, 0x10000);
    int sleepy = strcmp(mode, "sleepy-wait") == 0, waits = strcmp(mode, "no-wait") != 0;
    int level = strcmp(mode, "level-wait") == 0, draws = strcmp(mode, "draw-on-shown") == 0;
    if (!sleepy && waits && !level && !draws) {
        fprintf(stderr, "usage: display_faults blit-outside | sleepy-wait | no-wait | level-wait | draw-on-shown\n");
        return 2;
    }
    /* A few frames fit in one pulse, not more. */
    const int frames = level ? 3 : FRAMES;
    for (int frame = 0; frame < frames; frame++) {
        if (waits) {
            wait_for_pulse(sleepy, level);
        } else {
            spin_ms(5);  /* a frame's work, and no wait */
        }
        present(kBuffers[frame % 2]);
        if (draws && frame == 2) {
            volatile uint16_t* shown = map(kBuffers[frame % 2], 320 * 240 * 2);
            spin_ms(5);  /* into the scan-out */
            shown[120 * 320 + 160] ^= 0xFFFF;
        }
    }
    printf("display_faults %s: %d frames presented\n", mode, frames);
    return 0;
}
