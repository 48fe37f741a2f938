/* Planted fault: a program that hands over to the firmware's menu with a
 * thread of its own still running. The thread is made with clone()
 * directly and the program execs with the bare system call, so no threads
 * library ends it first: on Linux 2.4 exec replaces the calling thread
 * alone, and the menu finds the other one beside it. */
#define _GNU_SOURCE
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static int Sleeps(void* unused) {
    (void)unused;
    for (;;) {
        struct timespec pause = {1, 0};
        nanosleep(&pause, 0);
    }
    return 0;
}

int main(void) {
    static uint64_t stack[2048];
    int thread = clone(Sleeps, stack + 2048,
                       CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM, 0);
    dprintf(1, "thread_at_launcher: made thread %d\n", thread);
    char* const argv[] = {"gp2xmenu", 0};
    char* const envp[] = {0};
    syscall(SYS_execve, "/usr/gp2x/gp2xmenu", argv, envp);
    return 1;
}
