#include "runtime/executable_dir.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/process.h"

namespace {
// The link is read into a buffer that doubles until the whole link fits,
// from the first size up to the last (far beyond any path the system gives).
constexpr uint32_t kFirstLinkBuffer = 512;
constexpr uint32_t kLastLinkBuffer = 1u << 20;

// The whole target of the link; false when it cannot be read.
bool ReadWholeLink(platform::ProcessOps& process, const char* link, std::string& target) {
    std::vector<char> buffer(kFirstLinkBuffer);
    for (;;) {
        const int32_t n = process.ReadLink(link, buffer.data(), static_cast<uint32_t>(buffer.size()));
        if (n < 0) return false;
        // A link that fills the buffer may have been cut short.
        if (static_cast<uint32_t>(n) < buffer.size()) {
            target.assign(buffer.data(), static_cast<size_t>(n));
            return true;
        }
        if (buffer.size() >= kLastLinkBuffer) return false;
        buffer.resize(buffer.size() * 2);
    }
}
}  // namespace

DynString FindExecutableDirectory(bool* found) {
    platform::ProcessOps& process = platform::Process();
    DynString path;
    bool pathFound = true;

    std::puts("get pid");
    const int32_t pid = process.GetPid();
    char linkName[32];
    std::snprintf(linkName, sizeof linkName, "/proc/%d/exe", static_cast<int>(pid));
    std::puts("read link");
    std::string target;
    if (ReadWholeLink(process, linkName, target)) {
        std::printf("exepath via /proc/ = %s\n", target.c_str());
        path.AssignCString(target.c_str());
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
            pathFound = false;
        }
    }
    if (found != nullptr) *found = pathFound;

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
