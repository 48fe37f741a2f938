/*
 * The GP2X firmware's menu (/usr/gp2x/gp2xmenu) as the test machine stands
 * in for it: the program a GP2X program hands over to at its end, by exec
 * in the same process. It says that it ran and with which pid, and what is
 * left of the program it replaced: every other task of its thread group
 * and every child of it, running or a zombie. On the device nothing of the
 * game may run beside the menu.
 *
 *     gp2xmenu: ran as pid P from DIR
 *     gp2xmenu: left: pid Q (NAME) state S
 *     gp2xmenu: N tasks of the old program left
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* A field of /proc/PID/status ("Tgid:", "PPid:", "State:", "Name:"). */
static int field(const char* text, const char* name, char* value, size_t size) {
    const char* at = strstr(text, name);
    if (at == NULL) return 0;
    at += strlen(name);
    while (*at == ' ' || *at == '\t') at++;
    size_t length = strcspn(at, "\n");
    if (length >= size) length = size - 1;
    memcpy(value, at, length);
    value[length] = '\0';
    return 1;
}

int main(void) {
    const int self = getpid();
    char folder[256];
    if (getcwd(folder, sizeof folder) == NULL) strcpy(folder, "?");
    printf("gp2xmenu: ran as pid %d from %s\n", self, folder);
    int left = 0;
    DIR* proc = opendir("/proc");
    struct dirent* entry;
    while (proc != NULL && (entry = readdir(proc)) != NULL) {
        char* end;
        long pid = strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid == self) continue;
        char path[64], text[1024], tgid[16], ppid[16], state[32], name[64];
        snprintf(path, sizeof path, "/proc/%ld/status", pid);
        int fd = open(path, O_RDONLY);
        if (fd < 0) continue;
        ssize_t n = read(fd, text, sizeof text - 1);
        close(fd);
        if (n <= 0) continue;
        text[n] = '\0';
        if (!field(text, "Tgid:", tgid, sizeof tgid) || !field(text, "PPid:", ppid, sizeof ppid) ||
            !field(text, "State:", state, sizeof state) || !field(text, "Name:", name, sizeof name))
            continue;
        if (atoi(tgid) != self && atoi(ppid) != self) continue;
        printf("gp2xmenu: left: pid %ld (%s) state %c\n", pid, name, state[0]);
        left++;
    }
    if (proc != NULL) closedir(proc);
    printf("gp2xmenu: %d tasks of the old program left\n", left);
    return 0;
}
