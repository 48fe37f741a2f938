// Runs a piece of a test in a forked child whose address space may grow only
// a given number of bytes beyond what the test process has mapped, as on a
// device with little memory:
//
//     const int status = RunWithMemoryHeadroom(64u << 20, [] { return Load() == 0 ? 0 : 1; });
//     EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
//
// An exception that escapes the body, or an abort, shows as a signal in the
// status. Such tests are skipped where limits do not work (MemoryLimitsWork):
// the sanitizers reserve far more address space than any limit leaves, and
// an emulator (qemu-user) ignores the limit a program sets.
#pragma once

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <functional>

// The limit that leaves headroom bytes beyond what this process has mapped;
// 0 when that cannot be read. The size is /proc/self/status's VmSize, what
// the kernel holds to RLIMIT_AS: Linux 2.4's statm counts only the pages
// that have page-table entries, far less than what is mapped.
inline rlim_t AddressSpaceWithHeadroom(size_t headroom) {
    unsigned long kib = 0;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (kib == 0 && std::fgets(line, sizeof line, status) != nullptr) {
            if (std::sscanf(line, "VmSize: %lu kB", &kib) != 1) kib = 0;
        }
        std::fclose(status);
    }
    return kib == 0 ? 0 : static_cast<rlim_t>(kib) * 1024 + headroom;
}

// Whether an address-space limit really takes effect here: a child limited
// to 16 MiB beyond its mappings tries to map 256 MiB, which must fail.
inline bool MemoryLimitsWork() {
#if defined(__SANITIZE_ADDRESS__)
    return false;  // a program under the sanitizers cannot even start within a limit
#else
    static const bool works = [] {
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = AddressSpaceWithHeadroom(16u << 20);
            if (limit.rlim_cur == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(1);
            void* block = mmap(nullptr, 256u << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            _exit(block == MAP_FAILED ? 0 : 1);
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) return false;
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return works;
#endif
}

// The body's result becomes the child's exit status; -1 when no child could
// be started.
inline int RunWithMemoryHeadroom(size_t headroom, const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // Blocks of a MiB and more come from fresh mappings, so heap the test
        // process freed earlier does not widen the limit for them. (A C
        // library without mallopt, as musl, maps such blocks anyway.)
#if defined(M_MMAP_THRESHOLD)
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = AddressSpaceWithHeadroom(headroom);
        if (limit.rlim_cur == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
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
