#include "runtime/executable_dir.h"

#include <cstdio>
#include <string>

#include "platform/process.h"

namespace {
// The link is read into a 1024-byte text, at most 512 bytes of it.
constexpr uint32_t kPathReserve = 1024;
constexpr uint32_t kLinkMax = 512;
}  // namespace

DynString FindExecutableDirectory() {
    platform::ProcessOps& process = platform::Process();
    DynString path;
    path.Reserve(kPathReserve);
    char* buffer = path.GetWriteBuffer(kPathReserve);

    std::puts("get pid");
    const int32_t pid = process.GetPid();
    char linkName[32];
    std::snprintf(linkName, sizeof linkName, "/proc/%d/exe", static_cast<int>(pid));
    std::puts("read link");
    const int32_t n = process.ReadLink(linkName, buffer, kLinkMax);
    if (n >= 0) {
        buffer[n] = '\0';
        std::printf("exepath via /proc/ = %s\n", buffer);
    } else {
        std::puts("exepath via /proc/ failed");
        const char* underscore = process.GetEnv("_");
        std::string resolved;
        if (underscore != nullptr && process.RealPath(underscore, resolved) && !resolved.empty()) {
            std::printf("getenv(\"_\") returns: %s\n", resolved.c_str());
            path.AssignCString(resolved.c_str());
        } else {
            std::puts("exepath totally failed");
            path.AssignCString("./");
        }
    }

    path.RecountLength();
    for (int32_t pos = path.Length(); pos >= 1; --pos) {
        const char c = path.data[pos];
        if (c == '/' || c == '\\') {
            path.TruncateAt(pos);
            break;
        }
    }
    return path;
}

bool ChangeDirectoryReported(const char* path) {
    const bool ok = platform::Process().ChangeDirectory(path);
    std::printf("chdir(\"%s\") = %d\n", path, ok ? 1 : 0);
    return ok;
}

DynString ChangeToExecutableDirectory() {
    DynString dir = FindExecutableDirectory();
    ChangeDirectoryReported(dir.CStr());
    return dir;
}
