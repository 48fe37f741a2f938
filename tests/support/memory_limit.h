// Runs a piece of a test in a forked child whose address space may grow only
// a given number of bytes beyond what the test process has mapped, as on a
// device with little memory:
//
//     const int status = RunWithMemoryHeadroom(64u << 20, [] { return Load() == 0 ? 0 : 1; });
//     EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
//
// An exception that escapes the body, or an abort, shows as a signal in the
// status. The sanitizers reserve far more address space than any limit
// leaves, so under them such tests are skipped (kMemoryLimitsWork).
#pragma once

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <functional>

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryLimitsWork = false;
#else
constexpr bool kMemoryLimitsWork = true;
#endif

// The body's result becomes the child's exit status; -1 when no child could
// be started.
inline int RunWithMemoryHeadroom(size_t headroom, const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        unsigned long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        // Blocks of a MiB and more come from fresh mappings, so heap the test
        // process freed earlier does not widen the limit for them.
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + headroom;
        if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
        // An exception ends the child as it ends a program (std::terminate),
        // never reaching the test framework's handlers in the child.
        const int result = [&body]() noexcept { return body(); }();
        std::fflush(nullptr);
        _exit(result);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

inline bool ExitedWithZero(int status) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
