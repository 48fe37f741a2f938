/*
 * Implements the real process operations as thin calls into POSIX and the C library, and sends
 * every caller through one pointer that starts at a static instance of the base class.
 * SetProcessOps swaps that pointer and falls back to the real instance on null.
 */
#include "platform/process.h"

#include <sys/types.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace platform {
namespace {
ProcessOps gRealOps;
ProcessOps* gOps = &gRealOps;
}  // namespace

int32_t ProcessOps::GetPid() { return static_cast<int32_t>(::getpid()); }

int32_t ProcessOps::ReadLink(const char* path, char* buffer, uint32_t size) {
    const ssize_t n = ::readlink(path, buffer, size);
    return n < 0 ? -1 : static_cast<int32_t>(n);
}

const char* ProcessOps::GetEnv(const char* name) { return std::getenv(name); }

bool ProcessOps::RealPath(const char* path, std::string& resolved) {
    // Passing null makes realpath allocate the result with malloc, so the text is copied into
    // resolved and then released with free.
    char* text = ::realpath(path, nullptr);
    if (text == nullptr) return false;
    resolved = text;
    std::free(text);
    return true;
}

bool ProcessOps::ChangeDirectory(const char* path) { return ::chdir(path) == 0; }

int32_t ProcessOps::RunShell(const char* command) { return std::system(command); }

void ProcessOps::Sync() { ::sync(); }

void ProcessOps::Exec(const char* file, const char* argv0) {
    ::execl(file, argv0, static_cast<char*>(nullptr));
}

void ProcessOps::Exit(int32_t status) { std::exit(status); }

ProcessOps& Process() { return *gOps; }

ProcessOps* SetProcessOps(ProcessOps* ops) {
    ProcessOps* previous = gOps;
    gOps = ops != nullptr ? ops : &gRealOps;
    return previous;
}

}  // namespace platform
