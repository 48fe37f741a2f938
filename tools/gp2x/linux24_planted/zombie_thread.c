/* Planted fault: a thread that ends and is never collected. It is made
 * with clone() directly, so no threads library can collect it: on Linux 2.4
 * it stays a zombie after the program ends. */
#define _GNU_SOURCE
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

static int Ends(void* unused) {
    (void)unused;
    return 0;
}

int main(void) {
    static uint64_t stack[2048];
    int thread = clone(Ends, stack + 2048,
                       CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM, 0);
    printf("zombie_thread: made thread %d\n", thread);
    struct timespec pause = {0, 200 * 1000 * 1000};
    nanosleep(&pause, 0);
    return thread > 0 ? 0 : 1;
}
