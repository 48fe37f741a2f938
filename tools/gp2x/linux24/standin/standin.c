/*
 * The test machine's hand on the GP2X stand-in's files in /proc/gp2x:
 *
 *     standin copy FILE PROCFILE      FILE's bytes into PROCFILE (an input
 *                                     script into /proc/gp2x/input)
 *     standin write PROCFILE TEXT     TEXT into PROCFILE (a planted fault)
 *     standin report                  every file of /proc/gp2x, each line
 *                                     as "standin: NAME: LINE"
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int put(const char* path, const char* bytes, size_t length) {
    int fd = open(path, O_WRONLY);
    if (fd < 0) {
        fprintf(stderr, "standin: cannot open %s: %s\n", path, strerror(errno));
        return 1;
    }
    while (length > 0) {
        ssize_t n = write(fd, bytes, length);
        if (n <= 0) {
            fprintf(stderr, "standin: cannot write %s: %s\n", path, strerror(errno));
            close(fd);
            return 1;
        }
        bytes += n;
        length -= (size_t)n;
    }
    close(fd);
    return 0;
}

static int copy(const char* from, const char* to) {
    static char bytes[1 << 18];
    int fd = open(from, O_RDONLY);
    if (fd < 0) {
        fprintf(stderr, "standin: cannot open %s: %s\n", from, strerror(errno));
        return 1;
    }
    ssize_t n = read(fd, bytes, sizeof bytes);
    close(fd);
    if (n < 0 || n == (ssize_t)sizeof bytes) {
        fprintf(stderr, "standin: cannot read %s whole\n", from);
        return 1;
    }
    return put(to, bytes, (size_t)n);
}

static int report(void) {
    DIR* folder = opendir("/proc/gp2x");
    if (folder == NULL) {
        fprintf(stderr, "standin: no /proc/gp2x: %s\n", strerror(errno));
        return 1;
    }
    struct dirent* entry;
    while ((entry = readdir(folder)) != NULL) {
        if (entry->d_name[0] == '.') continue;
        char path[300], line[256];
        snprintf(path, sizeof path, "/proc/gp2x/%s", entry->d_name);
        FILE* file = fopen(path, "r");
        if (file == NULL) continue;  /* write-only */
        while (fgets(line, sizeof line, file) != NULL) printf("standin: %s: %s", entry->d_name, line);
        fclose(file);
    }
    closedir(folder);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "copy") == 0) return copy(argv[2], argv[3]);
    if (argc == 4 && strcmp(argv[1], "write") == 0) return put(argv[2], argv[3], strlen(argv[3]));
    if (argc == 2 && strcmp(argv[1], "report") == 0) return report();
    fprintf(stderr, "usage: standin copy FILE PROCFILE | write PROCFILE TEXT | report\n");
    return 2;
}
