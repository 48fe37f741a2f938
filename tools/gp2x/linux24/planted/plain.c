/* The control: a program that does nothing wrong passes on the kernel. It
 * forks a child and collects it, so a collected process counts as none. */
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

int main(void) {
    pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 1;
    waitpid(child, &status, 0);
    printf("plain: child status %d\n", status);
    return status;
}
