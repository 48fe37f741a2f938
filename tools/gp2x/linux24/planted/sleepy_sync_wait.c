/* Planted fault: a wait for the display's sync pulse that sleeps between
 * its reads of the status bit. On Linux 2.4 the shortest sleep lasts a
 * tick or two (10-20 ms), far longer than the pulse (a few lines, about
 * 0.2 ms), so most pulses pass unseen and each frame comes late; the
 * stand-in tells every pulse the poller missed, and that must fail the
 * program. It presents a few frames the way a GP2X program does, the
 * registers reached through /dev/mem. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

enum { STATUS = 0x1182, SYNC_BIT = 0x10, SHOWN_LOW = 0x2912, SHOWN_HIGH = 0x2914, FRAMES = 6, POLLS = 100 };

static volatile uint16_t* display;

static uint16_t reg(unsigned offset) { return display[offset / 2]; }

int main(void) {
    int memory = open("/dev/mem", O_RDWR);
    if (memory < 0) {
        perror("sleepy_sync_wait: /dev/mem");
        return 1;
    }
    display = mmap(0, 0x10000, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0xC0000000);
    if (display == MAP_FAILED) {
        perror("sleepy_sync_wait: the display's registers");
        return 1;
    }
    const uint32_t buffers[2] = {0x03101000, 0x03381000};
    int caught = 0;
    for (int frame = 0; frame < FRAMES; frame++) {
        while (reg(STATUS) & SYNC_BIT) {
        }
        for (int polls = 0; polls < POLLS && !(reg(STATUS) & SYNC_BIT); polls++) {
            struct timespec pause = {0, 1000 * 1000};
            nanosleep(&pause, 0);
        }
        caught += (reg(STATUS) & SYNC_BIT) != 0;
        display[SHOWN_LOW / 2] = (uint16_t)buffers[frame % 2];
        display[SHOWN_HIGH / 2] = (uint16_t)(buffers[frame % 2] >> 16);
    }
    printf("sleepy_sync_wait: %d frames presented, %d of them in a pulse\n", FRAMES, caught);
    return 0;
}
