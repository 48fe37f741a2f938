/* Planted fault: a blit whose destination lies below the upper memory, in
 * the kernel's. The device's blitter would write there; the stand-in
 * refuses it and says so, and that must fail the program. The registers
 * are the GP2X's, reached through /dev/mem as a GP2X program reaches them. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

int main(void) {
    int memory = open("/dev/mem", O_RDWR);
    if (memory < 0) {
        perror("blit_outside: /dev/mem");
        return 1;
    }
    volatile uint32_t* blitter = mmap(0, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0xE0020000);
    if (blitter == MAP_FAILED) {
        perror("blit_outside: the blitter's registers");
        return 1;
    }
    blitter[0x00 / 4] = 0x20;        /* destination control: plain */
    blitter[0x04 / 4] = 0x01000000;  /* 16 MiB: the kernel's memory */
    blitter[0x08 / 4] = 640;         /* stride */
    blitter[0x24 / 4] = 0xF81F;      /* foreground */
    blitter[0x2C / 4] = 4 | 1 << 16; /* 4 x 1 */
    blitter[0x30 / 4] = 0x7F0;       /* fill */
    blitter[0x34 / 4] = 1;           /* start */
    while (blitter[0x34 / 4] & 1) {
    }
    printf("blit_outside: the blit into 0x01000000 is done\n");
    return 0;
}
