/*
 * The first program of the Linux 2.4 test machine (tools/gp2x/linux24/runner.py
 * builds it with the GP2X toolchain and boots it as /sbin/init): runs the
 * programs /etc/programs names, one after another, each with a time limit,
 * and says on the console what became of each, in lines that begin with
 * "@@linux24@@" (the programs write to the same console, so every line of
 * ours starts on a line of its own):
 *
 *   start NAME                     the program starts
 *   end NAME exit CODE ms T        it ended by itself
 *   end NAME signal SIG ms T       a signal ended it
 *   end NAME timeout ms T          it outlived its limit and was killed
 *   zombie NAME PID TGID COMM      a task of it that ended and was never
 *                                  collected (state Z in /proc/PID/stat),
 *                                  of the thread group TGID
 *   leftover NAME PID STATE COMM   a task of it still there after it ended
 *   memory NAME KB                 free memory before it starts
 *   finished                       all ran; init ends, and so does QEMU
 *
 * /etc/programs has one program a line, fields separated by tabs: its name,
 * its time limit in seconds, its working folder, then NAME=VALUE settings
 * for its environment, then the program's path (absolute) and arguments.
 *
 * Zombies and leftovers are looked for after the program's main task is
 * collected and before anything else is: on 2.4 a thread whose end nobody
 * collects stays a zombie, and a thread that outlives its program's end
 * still runs. Both are then killed and collected, so that
 * the next program starts alone.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#ifndef __WALL
#define __WALL 0x40000000
#endif

enum { kMaxTasks = 1024, kMaxFields = 256 };

static int32_t gBaseline[kMaxTasks];  /* the tasks there before any program */
static int gBaselineCount;
static volatile sig_atomic_t gAlarm;

static void say(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    /* A line of its own, whatever the program left unfinished. */
    dprintf(1, "\n@@linux24@@ %s\n", line);
}

/* Durations by the monotonic clock: init sets the wall clock after it
 * started. */
static int64_t nowMs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static void napMs(int32_t ms) {
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

static void onAlarm(int signal) {
    (void)signal;
    gAlarm = 1;
}

/* Reads a small file of /proc into text, ended by a zero; its length, or
 * -1 when it cannot be read. */
static ssize_t readSmallFile(const char* path, char* text, size_t size) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) return -1;
    ssize_t n = read(fd, text, size - 1);
    close(fd);
    if (n <= 0) return -1;
    text[n] = '\0';
    return n;
}

struct Task {
    int32_t pid;
    int32_t tgid;
    char state;
    char comm[32];
};

/* The thread group a task belongs to ("Tgid:" in /proc/PID/status); the
 * task's own pid when that cannot be read. */
static int32_t threadGroupOf(int32_t pid) {
    char path[64], text[512];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    if (readSmallFile(path, text, sizeof text) < 0) return pid;
    const char* line = strstr(text, "Tgid:");
    return line != NULL ? (int32_t)strtol(line + 5, NULL, 10) : pid;
}

/* The tasks in /proc that were not there at the start (init's own kernel
 * threads and init itself are in the baseline). */
static int newTasks(struct Task* tasks, int capacity) {
    DIR* proc = opendir("/proc");
    if (proc == NULL) return 0;
    int count = 0;
    struct dirent* entry;
    while ((entry = readdir(proc)) != NULL && count < capacity) {
        char* end;
        long pid = strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0) continue;
        int known = 0;
        for (int i = 0; i < gBaselineCount; ++i) known |= gBaseline[i] == pid;
        if (known) continue;
        char path[64], text[256];
        snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        if (readSmallFile(path, text, sizeof text) < 0) continue;  /* gone meanwhile */
        /* "PID (COMM) STATE ...": the name may hold spaces and brackets. */
        char* open_ = strchr(text, '(');
        char* close_ = strrchr(text, ')');
        if (open_ == NULL || close_ == NULL || close_[1] == '\0') continue;
        struct Task* task = &tasks[count++];
        task->pid = (int32_t)pid;
        task->state = close_[2];
        task->tgid = threadGroupOf(task->pid);
        size_t length = (size_t)(close_ - open_ - 1);
        if (length >= sizeof task->comm) length = sizeof task->comm - 1;
        memcpy(task->comm, open_ + 1, length);
        task->comm[length] = '\0';
    }
    closedir(proc);
    return count;
}

static void takeBaseline(void) {
    struct Task tasks[kMaxTasks];
    gBaselineCount = 0;
    gBaseline[gBaselineCount++] = 1;
    int count = newTasks(tasks, kMaxTasks);
    for (int i = 0; i < count && gBaselineCount < kMaxTasks; ++i) gBaseline[gBaselineCount++] = tasks[i].pid;
}

static long freeKb(void) {
    char text[1024];
    if (readSmallFile("/proc/meminfo", text, sizeof text) < 0) return -1;
    const char* line = strstr(text, "MemFree:");
    return line != NULL ? strtol(line + 8, NULL, 10) : -1;
}

/* After the program's main task was collected: what is left of it. Tasks
 * still on their way out get a moment to become zombies first. */
static void checkRemains(const char* name) {
    struct Task tasks[kMaxTasks];
    int count = 0;
    for (int32_t waited = 0; waited <= 500; waited += 20) {
        count = newTasks(tasks, kMaxTasks);
        int running = 0;
        for (int i = 0; i < count; ++i) running += tasks[i].state != 'Z';
        if (running == 0) break;
        napMs(20);
    }
    for (int i = 0; i < count; ++i) {
        if (tasks[i].state == 'Z')
            say("zombie %s %d %d %s", name, (int)tasks[i].pid, (int)tasks[i].tgid, tasks[i].comm);
        else
            say("leftover %s %d %c %s", name, (int)tasks[i].pid, tasks[i].state, tasks[i].comm);
    }
    /* Killed and collected, every one, before the next program. */
    for (int32_t waited = 0; count > 0 && waited < 3000; waited += 20) {
        for (int i = 0; i < count; ++i)
            if (tasks[i].state != 'Z') kill(tasks[i].pid, SIGKILL);
        while (waitpid(-1, NULL, WNOHANG | __WALL) > 0) {
        }
        napMs(20);
        count = newTasks(tasks, kMaxTasks);
    }
    while (waitpid(-1, NULL, WNOHANG | __WALL) > 0) {
    }
}

static void run(char* line) {
    char* fields[kMaxFields];
    int count = 0;
    for (char* field = strtok(line, "\t"); field != NULL && count < kMaxFields - 1; field = strtok(NULL, "\t"))
        fields[count++] = field;
    if (count < 4) return;
    const char* name = fields[0];
    int timeout = atoi(fields[1]);
    const char* folder = fields[2];
    char* environment[kMaxFields];
    int settings = 0;
    int first = 3;
    while (first < count && fields[first][0] != '/') environment[settings++] = fields[first++];
    /* Defaults after the program's own: getenv finds the first. */
    static char* const defaults[] = {"HOME=/", "PATH=/bin", "TMPDIR=/tmp"};
    for (size_t i = 0; i < sizeof defaults / sizeof defaults[0]; ++i) {
        size_t length = strcspn(defaults[i], "=") + 1;
        int given = 0;
        for (int j = 0; j < settings; ++j) given |= strncmp(environment[j], defaults[i], length) == 0;
        if (!given) environment[settings++] = defaults[i];
    }
    environment[settings] = NULL;
    if (first == count) return;
    char** argv = &fields[first];
    argv[count - first] = NULL;

    say("memory %s %ld", name, freeKb());
    say("start %s", name);
    int64_t started = nowMs();
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        if (chdir(folder) != 0) dprintf(2, "cannot enter %s: %s\n", folder, strerror(errno));
        signal(SIGALRM, SIG_DFL);
        execve(argv[0], argv, environment);
        dprintf(2, "cannot run %s: %s\n", argv[0], strerror(errno));
        _exit(127);
    }
    if (pid < 0) {
        say("end %s exit 127 ms 0", name);
        return;
    }
    /* In its output: a program's own checks may need it (the launcher a
     * GP2X program ends in must run as the same process). */
    dprintf(1, "\ninit: %s is pid %d\n", name, (int)pid);
    gAlarm = 0;
    alarm((unsigned)timeout);
    int status = 0;
    pid_t ended;
    while ((ended = waitpid(pid, &status, 0)) < 0 && errno == EINTR && !gAlarm) {
    }
    alarm(0);
    int64_t ms = nowMs() - started;
    if (ended != pid) {
        /* Out of time: the whole process group, threads included. */
        kill(-pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        say("end %s timeout ms %lld", name, (long long)ms);
    } else if (WIFSIGNALED(status)) {
        say("end %s signal %d ms %lld", name, WTERMSIG(status), (long long)ms);
    } else {
        say("end %s exit %d ms %lld", name, WEXITSTATUS(status), (long long)ms);
    }
    checkRemains(name);
}

/* The loopback device up at 127.0.0.1, as the device's start-up does: the
 * network tests talk to themselves through it. */
static void loopbackUp(void) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return;
    struct ifreq request;
    memset(&request, 0, sizeof request);
    strcpy(request.ifr_name, "lo");
    struct sockaddr_in* address = (struct sockaddr_in*)&request.ifr_addr;
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (ioctl(fd, SIOCSIFADDR, &request) != 0) say("error lo address: %s", strerror(errno));
    if (ioctl(fd, SIOCGIFFLAGS, &request) == 0) {
        request.ifr_flags |= IFF_UP | IFF_RUNNING;
        if (ioctl(fd, SIOCSIFFLAGS, &request) != 0) say("error lo up: %s", strerror(errno));
    }
    close(fd);
}

/* The board has no clock the kernel reads: the runner puts the host's time
 * on the command line (hosttime=SECONDS), so that files get real dates. */
static void clockFromCommandLine(void) {
    char text[1024];
    if (readSmallFile("/proc/cmdline", text, sizeof text) < 0) return;
    const char* at = strstr(text, "hosttime=");
    if (at == NULL) return;
    const struct timeval now = {(time_t)strtoll(at + 9, NULL, 10), 0};
    if (settimeofday(&now, NULL) != 0) say("error cannot set the clock: %s", strerror(errno));
}

int main(void) {
    int console = open("/dev/console", O_RDWR);
    if (console >= 0) {
        dup2(console, 1);
        dup2(console, 2);
    }
    mkdir("/proc", 0555);
    if (mount("proc", "/proc", "proc", 0, NULL) != 0) say("error cannot mount /proc: %s", strerror(errno));
    clockFromCommandLine();
    loopbackUp();
    mkdir("/tmp", 01777);
    chmod("/tmp", 01777);
    /* Room in memory for programs that write much (the frame captures of
     * whole sessions), beside /tmp on the RAM disk, whose free space is
     * fixed when the runner makes it. */
    mkdir("/ram", 01777);
    if (mount("ramfs", "/ram", "ramfs", 0, NULL) != 0) say("error cannot mount /ram: %s", strerror(errno));
    chmod("/ram", 01777);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onAlarm;  /* no SA_RESTART: the wait returns */
    sigaction(SIGALRM, &action, NULL);
    takeBaseline();

    FILE* list = fopen("/etc/programs", "r");
    if (list == NULL) {
        say("error no /etc/programs");
    } else {
        char line[8192];
        while (fgets(line, sizeof line, list) != NULL) {
            line[strcspn(line, "\n")] = '\0';
            if (line[0] != '\0' && line[0] != '#') run(line);
        }
        fclose(list);
    }
    say("finished");
    sync();
    return 0;  /* the kernel panics on init's end, and panic=1 with -no-reboot ends QEMU */
}
