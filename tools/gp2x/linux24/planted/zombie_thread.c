/* Planted fault: a thread that ends and is never collected. It is made
 * with clone() directly and the program ends with a bare SYS_exit, so no
 * threads library sees it: on Linux 2.4 it stays a zombie after the
 * program ends. (The C library's exit() collects every thread there is.) */
#define _GNU_SOURCE
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static int Ends(void* unused) {
    (void)unused;
    return 0;
}

int main(void) {
    static uint64_t stack[2048];
    int thread = clone(Ends, stack + 2048,
                       CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM, 0);
    dprintf(1, "zombie_thread: made thread %d\n", thread);
    struct timespec pause = {0, 200 * 1000 * 1000};
    nanosleep(&pause, 0);
    syscall(SYS_exit, thread > 0 ? 0 : 1);
    return 1;
}
