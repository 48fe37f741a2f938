/* Planted fault: a second thread dies of SIGSEGV. The program must end with
 * that signal; on Linux 2.4 with a library that does not see to it, the
 * main thread runs on and the program ends normally. */
#include <pthread.h>
#include <time.h>

static void* Crashes(void* unused) {
    (void)unused;
    *(volatile int*)0 = 1;
    return 0;
}

int main(void) {
    pthread_t thread;
    pthread_create(&thread, 0, Crashes, 0);
    struct timespec pause = {0, 300 * 1000 * 1000};
    nanosleep(&pause, 0);
    return 0;
}
