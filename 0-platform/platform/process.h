// Process operations behind one seam: process id, the executable's link,
// environment, working directory, shell commands, replacing the process and
// leaving it.
//
// The engine reaches them only through Process(). Tests install a subclass
// that overrides what it needs (typically Exec and Exit, so that a program
// end is observed instead of ending the test), and restore the previous one
// afterwards. The base class is the real implementation.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class ProcessOps {
public:
    virtual ~ProcessOps() = default;

    virtual int32_t GetPid();
    // readlink: the link's bytes (not NUL-terminated) into buffer, at most
    // size of them; the count read, or -1.
    virtual int32_t ReadLink(const char* path, char* buffer, uint32_t size);
    // getenv: null when the variable is not set.
    virtual const char* GetEnv(const char* name);
    // realpath: false when the path cannot be resolved.
    virtual bool RealPath(const char* path, std::string& resolved);
    virtual bool ChangeDirectory(const char* path);
    // system(): the raw wait status.
    virtual int32_t RunShell(const char* command);
    // Flush the file systems to storage.
    virtual void Sync();
    // execl(file, argv0, NULL): returns only when the process was not replaced.
    virtual void Exec(const char* file, const char* argv0);
    // exit(status): runs the at-exit handlers. An override must not return
    // (a test's may throw).
    [[noreturn]] virtual void Exit(int32_t status);
};

// The operations in use.
ProcessOps& Process();

// Installs ops (null: the real operations) and returns the previous ones,
// which the caller restores when done. Not thread-safe: main thread only.
ProcessOps* SetProcessOps(ProcessOps* ops);

}  // namespace platform
