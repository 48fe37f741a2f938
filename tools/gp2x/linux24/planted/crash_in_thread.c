/* Planted fault: a second thread dies of SIGSEGV and the program ends
 * normally, as it did on Linux 2.4 with a library that does not see to
 * it. The thread is made with clone() directly, SIGSEGV has its default
 * action (set with the bare system call, past any handler of the C
 * library's), the main thread collects the dead thread and ends with a bare
 * SYS_exit: the crash is the one fault planted. */
#define _GNU_SOURCE
#include <sched.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef __WCLONE
#define __WCLONE 0x80000000
#endif

static int Crashes(void* unused) {
    (void)unused;
    *(volatile int*)0 = 1;
    return 0;
}

int main(void) {
    /* The kernel's struct sigaction of the old ABI: handler, flags,
     * restorer, mask (8 bytes for rt_sigaction). */
    struct {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)(void);
        uint32_t mask[2];
    } defaultAction;
    memset(&defaultAction, 0, sizeof defaultAction);
    defaultAction.handler = SIG_DFL;
    syscall(SYS_rt_sigaction, SIGSEGV, &defaultAction, 0, 8);
    static uint64_t stack[2048];
    int thread = clone(Crashes, stack + 2048, CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD, 0);
    int status = 0;
    int collected = (int)syscall(SYS_wait4, thread, &status, __WCLONE, 0);
    dprintf(1, "crash_in_thread: thread %d collected %d, status 0x%x\n", thread, collected, status);
    syscall(SYS_exit, collected == thread && WIFSIGNALED(status) ? 0 : 1);
    return 1;
}
